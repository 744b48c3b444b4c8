#!/usr/bin/env python3
"""Journeys: the built Vardun driven as a person drives it, under an X
server of its own (harness.py), each checked on disk and on the wire.

    journeys.py --vardun build-test/app/vardun --build-dir build-test NAME

--helper build-test/helper/vardun-helper: the system proxy's helper, which
Vardun finds in the build tree by itself; its journeys tell its processes
apart.

--open-menus-first opens each shortcut's menu before pressing the keys:
a journey that passes only so meets stale menu items, not a fault of its
own steps.

A journey whose Vardun crashed (ended by a signal the journey did not
send) ends by that signal, as ctest tells a crash.
"""

import argparse
import base64
import contextlib
import gzip
import json
import os
import re
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import time
import urllib.parse

from harness import (FULL_SCREEN_KEY, PATIENCE, SCREEN as SCREEN_SIZE, SOURCE_ROOT, Journey, JourneyFailure,
                     unless_gone, wait_for)

# Proxy > Rules…
RULES_WINDOW_KEY = "ctrl+shift+r"

RULE = "Journeys/Headers/Tag.toml"
# The value last, with no line after it: the editor's caret reaches it from the end.
RULE_TEXT = ('[match]\nhost = ["127.0.0.1:*"]\n\n[[action]]\n'
             'set_response_header = { name = "X-Journey", value = "%s" }')


def recording(j):
    """Session > Pause Recording by its key, first thing in a new window: what
    is sent while paused never shows, in the list or in an exported HAR."""
    j.start_origin()
    window = j.start_vardun()
    first, second, third = (j.origin_url(f"/api/users?step={step}") for step in ("first", "second", "third"))

    def listed():
        return listed_paths(j, window)

    with j.step("record a first request"):
        j.through_proxy(first)
        wait_for("the first request in the list", lambda: listed() == ["/api/users?step=first"])
    with j.step("pause recording"):
        j.shortcut("Session", "Pause Recording", "ctrl+r")
        j.through_proxy(second)
    with j.step("resume recording"):
        # What comes after a resume shows, and behind anything sent before.
        j.shortcut("Session", "Resume Recording", "ctrl+r")
        j.through_proxy(third)
        wait_for("the third request in the list", lambda: "/api/users?step=third" in listed())
        if listed() != ["/api/users?step=first", "/api/users?step=third"]:
            raise JourneyFailure(f"the list shows {listed()}: the request sent while paused was recorded")
    with j.step("export HAR"):
        har = save_through_panel(j, lambda: j.shortcut("File", "Export HAR…", "ctrl+shift+e"), "export.har")
        with open(har) as file:
            entries = [entry["request"]["url"] for entry in json.load(file)["log"]["entries"]]
        if entries != [first, third]:
            raise JourneyFailure(f"the HAR holds {entries}, not the first and third requests")


def rule_edit(j):
    """A rule edited in the rules window and saved with its key: the proxy
    applies the new text."""
    j.start_origin()
    write_rules(j, "before")
    j.start_vardun()
    with j.step("the rule applies"):
        header_becomes(j, "before")
    with j.step("edit the rule"):
        rules = open_rule(j)
        edit_rule_value(j, rules, "before", "after")
    with j.step("save the rule"):
        j.shortcut("File", "Save…", "ctrl+s")
        wait_for("the edit in the rule file", lambda: j.read_home_file(".vardun/rules/" + RULE) == RULE_TEXT % "after")
    with j.step("the edited rule applies"):
        header_becomes(j, "after")


def rule_broken(j):
    """A rule saved with text that is not TOML: the engine skips it, and the
    rules window says where and why, as Get Ready does."""
    write_rules(j, "before")
    j.start_vardun()
    with j.step("break the rule"):
        rules = open_rule(j)
        # The value's opening quote goes too: a bare word is no TOML value.
        type_over_value(j, rules, len("before") + 1, "after")
        wait_for("the Save button of an edited rule", lambda: save_button_shows(j, rules))
    with j.step("save the broken rule"):
        j.shortcut("File", "Save…", "ctrl+s")
        broken = RULE_TEXT.replace('"%s"', 'after"')
        wait_for("the broken text in the rule file", lambda: j.read_home_file(".vardun/rules/" + RULE) == broken)
    with j.step("the window shows the finding"):
        position = wait_for("the finding's place in the window",
                            lambda: j.find(rules, role="label", name=r"Ln 5, Col \d+"))
        title = j.find(rules, role="label", name="This file is skipped.*")
        if not title:
            raise JourneyFailure(f"the finding {position[0].get_name()!r} shows without saying the file is skipped")
        row = j.find(rules, role="table cell", name="Tag")
        if not row or "Ln 5" not in (row[0].get_description() or ""):
            raise JourneyFailure("the rule's row in the sidebar is not marked")


def rule_save_at_once(j):
    """Typing in the rule's text and Ctrl+S at once, the focus still in the
    editor: the file holds exactly the editor's text, the window shows it
    saved, and the proxy applies it."""
    j.start_origin()
    write_rules(j, "before")
    j.start_vardun()
    with j.step("the rule applies"):
        header_becomes(j, "before")
    with j.step("open the rule"):
        rules = open_rule(j)
    old = "before"
    for new in ("typed-then-saved", "and-again"):
        with j.step(f"type {new} and press Ctrl+S at once"):
            type_over_value(j, rules, len(old), new)
            j.key("ctrl+s")  # at once: no wait for the editor to show the edit saved or unsaved
            wait_for("the editor's text in the rule file",
                     lambda: j.read_home_file(".vardun/rules/" + RULE) == RULE_TEXT % new)
            wait_for("the rule shown saved", lambda: not save_button_shows(j, rules))
            time.sleep(1)  # late word of the typing must not mark it unsaved again
            if save_button_shows(j, rules) or j.read_home_file(".vardun/rules/" + RULE) != RULE_TEXT % new:
                raise JourneyFailure("the saved rule shows unsaved changes, or its file changed again")
        with j.step(f"the proxy applies {new}"):
            header_becomes(j, new)
        old = new
    with j.step("close with an unsaved edit: Escape is Cancel"):
        j.type("x")
        question = j.expect_question(lambda: j.key("ctrl+w"), "about the unsaved rule")
        if not question.offers("Save", "Don.t Save", "Cancel"):
            raise JourneyFailure(f"asked {question.texts} {question.buttons}, not about the rule's changes")
        question.dismiss()
        if not save_button_shows(j, rules) or j.read_home_file(".vardun/rules/" + RULE) != RULE_TEXT % old:
            raise JourneyFailure("Escape did not keep the window open with the edit unsaved")


def quit_rules(j):
    """Quit with an unsaved rule edit: asked; Cancel keeps it, Save writes it."""
    write_rules(j, "before")
    j.start_vardun()
    with j.step("edit the rule"):
        rules = open_rule(j)
        edit_rule_value(j, rules, "before", "after")
    with j.step("quit and cancel"):
        question = j.expect_question(lambda: j.key("ctrl+q"), "about the unsaved rule")
        if not question.says("Do you want to save your changes before closing?") or \
                not question.offers("Save", "Don.t Save", "Cancel"):
            raise JourneyFailure(f"asked {question.texts} {question.buttons}, not about the rule's changes")
        question.dismiss()  # Escape is Cancel
        # Vardun goes on: the window is back in front with the edit (and
        # the quit below is asked about again).
        rules = j.front_window("Tag.toml")
        if not save_button_shows(j, rules):
            raise JourneyFailure("Cancel did not keep the edit")
        if j.read_home_file(".vardun/rules/" + RULE) != RULE_TEXT % "before":
            raise JourneyFailure("the rule file changed before Save")
    with j.step("quit and save"):
        question = j.expect_question(lambda: j.key("ctrl+q"), "about the unsaved rule again")
        question.answer("Save")
        j.wait_for_vardun_to_end()
        if j.read_home_file(".vardun/rules/" + RULE) != RULE_TEXT % "after":
            raise JourneyFailure("Save did not write the edit before Vardun ended")


def quit_composer(j):
    """Quit with a composer draft: asked; Cancel keeps both, Close lets the quit go on."""
    j.start_vardun()
    url = "http://127.0.0.1:9/draft"
    with j.step("write a draft"):
        j.shortcut("File", "New Request…", "ctrl+shift+n")
        composer = j.front_window("Composer")
        field = wait_for("the URL field", lambda: j.find(composer, role="text", name="URL"))[0]
        j.click(field)
        j.type(url)
        wait_for("the URL in the request line", lambda: j.text_of(field) == url)
    with j.step("quit and cancel"):
        question = j.expect_question(lambda: j.key("ctrl+q"), "about the composer's draft")
        if not question.says("Are you sure you want to close Composer?") or not question.says("discarded") or \
                not question.offers("Close", "Cancel"):
            raise JourneyFailure(f"asked {question.texts} {question.buttons}, not about the draft")
        question.answer("Cancel")
        composer = j.front_window("Composer")
        if j.text_of(j.find(composer, role="text", name="URL")[0]) != url:
            raise JourneyFailure("Cancel did not keep the draft")
    with j.step("quit and close"):
        question = j.expect_question(lambda: j.key("ctrl+q"), "about the draft again")
        question.answer("Close")
        j.wait_for_vardun_to_end()


def quit_partial_save(j):
    """Save only the selected one of two flows, then quit: asked about the
    session; its Save offers every request, and with both written Vardun ends."""
    j.start_origin()
    window = j.start_vardun()
    with j.step("record two requests"):
        for step in ("one", "two"):
            j.through_proxy(j.origin_url(f"/api/users?step={step}"))
        wait_for("both requests in the list",
                 lambda: listed_paths(j, window) == ["/api/users?step=one", "/api/users?step=two"])
    with j.step("save the selected request"):
        j.click(j.find(window, role="table cell", name=r"/api/users\?step=two")[0])
        save_through_panel(j, lambda: j.shortcut("File", "Save…", "ctrl+s"), "one.vardun", scope="Selected")
    with j.step("quit and cancel"):
        question = j.expect_question(lambda: j.key("ctrl+q"), "about the flow never saved")
        if not question.says("Do you want to save changes to this session before closing?",
                             "Do you want to save this session before closing?") or \
                not question.offers("Save", "Don.t Save", "Cancel"):
            raise JourneyFailure(f"asked {question.texts} {question.buttons}, not about the session")
        question.dismiss()  # Escape is Cancel
        wait_for("both requests listed after Cancel",
                 lambda: listed_paths(j, window) == ["/api/users?step=one", "/api/users?step=two"])
    with j.step("quit and save from the question"):
        question = j.expect_question(lambda: j.key("ctrl+q"), "about the flow never saved")
        path = save_through_panel(j, lambda: question.answer("Save"), "both.vardun", expect_scope="All")
        j.wait_for_vardun_to_end()
        saved = archived_paths(path)
        if saved != ["/api/users?step=one", "/api/users?step=two"]:
            raise JourneyFailure(f"the archive holds {saved}, not both requests")


def tab_close(j):
    """A new tab closed at once with its key, a tab that recorded a flow closed
    with its button and Don't Save, then the first session's tab closed beside
    a new one: Vardun runs on each time, the first session keeps its flow
    while it is open, and the new session records."""
    j.start_origin()
    window = j.start_vardun()
    with j.step("record a request in the first session"):
        record_requests(j, window, "first")
    with j.step("close a new tab at once"):
        j.shortcut("File", "New Tab", "ctrl+t")
        j.front_window("Session 2")
        j.shortcut("File", "Close Window", "ctrl+w")
        window = j.front_window("Session 1")
        wait_for("the first session's request listed", lambda: listed_paths(j, window) == ["/api/users?step=first"])
    with j.step("record a request in a new tab"):
        j.shortcut("File", "New Tab", "ctrl+t")
        second = j.front_window("Session 3")
        record_requests(j, second, "second")
    with j.step("close the tab with its button, without saving"):
        # The tab bar tells its tabs, not their buttons: the button is at the tab's trailing end.
        tab = wait_for("the tab of Session 3", lambda: j.find(second, role="page tab", name="Session 3"))[0]
        x, y, width, height = j.placed_extents(tab)
        question = j.expect_question(lambda: j.click_at(x + width - 14, y + height // 2), "about the unsaved tab")
        question.answer("Don.t Save")
        window = j.front_window("Session 1")
        if listed_paths(j, window) != ["/api/users?step=first"]:
            raise JourneyFailure(f"the first session lists {listed_paths(j, window)} after the tab closed")
    with j.step("close the first session's tab beside a new one"):
        j.shortcut("File", "New Tab", "ctrl+t")
        fourth = j.front_window("Session 4")
        j.click(wait_for("the tab of Session 1", lambda: j.find(fourth, role="page tab", name="Session 1"))[0])
        window = j.front_window("Session 1")
        question = j.expect_question(lambda: j.key("ctrl+w"), "about the first session")
        question.answer("Don.t Save")
        fourth = j.front_window("Session 4")
    with j.step("the new session records"):
        j.through_proxy(j.origin_url("/api/users?step=third"))
        wait_for("the request in Session 4", lambda: listed_paths(j, fourth) == ["/api/users?step=third"])


def tab_export_har(j):
    """File > Export HAR… in a window with tabs, picked with the pointer in
    the menu shown and pressed by its key, each tab in front in turn: its
    panel proposes the session in front, and the file holds that tab's flows
    alone."""
    j.start_origin()
    window = j.start_vardun()
    first, second = j.origin_url("/api/users?step=first"), j.origin_url("/api/users?step=second")
    window = two_tabs_recording(j, window, ["first"], ["second"])
    with j.step("export the tab in front from the File menu"):
        har = save_through_panel(j, lambda: j.choose_with_pointer("File", "Export HAR…"), "second.har",
                                 expect_name="Session 2")
        if har_urls(har) != [second]:
            raise JourneyFailure(f"the HAR of Session 2 holds {har_urls(har)}")
    with j.step("export the first session's tab by the key"):
        j.click(wait_for("the tab of Session 1", lambda: j.find(window, role="page tab", name="Session 1"))[0])
        window = j.front_window("Session 1")
        har = save_through_panel(j, lambda: j.shortcut("File", "Export HAR…", "ctrl+shift+e"), "first.har",
                                 expect_name="Session 1")
        if har_urls(har) != [first]:
            raise JourneyFailure(f"the HAR of Session 1 holds {har_urls(har)}")


def har_round_trip(j):
    """A browser's HAR file imported by File > Import HAR… and its key: the
    Headers show its non-ASCII header text as it wrote it, the list and the
    overview the largest size for figures too large to add, and File > Export
    HAR… writes every field of its entries back as it had them (the figures
    of a coded body, no text for a body it did not hold, sizes too large to
    add)."""
    source = os.path.join(SOURCE_ROOT, "tests", "engine", "data", "har", "browser-entries.har")
    har = os.path.join(j.work, "browser-entries.har")
    shutil.copyfile(source, har)
    j.start_vardun()
    with j.step("import the file"):
        window = import_har(j, har, "browser-entries")
    with j.step("its header text in the Headers"):
        j.click(wait_for("the first entry in the list",
                         lambda: j.find(window, role="table cell", name=re.escape("/api/user?id=7")))[0])
        for value in ("Zoë Ünïcødé 日本語 😀", "Zoë Ünïcødé", "ZoÃ«", "Zoë 日本"):
            wait_for(f"{value} in the Headers", lambda: j.find(window, role="table cell", name=re.escape(value)))
    with j.step("the sizes of an entry whose figures are too large to add"):
        j.click(wait_for("the upload entry in the list",
                         lambda: j.find(window, role="table cell", name=re.escape("/upload")))[0])
        # Each figure is held to 64 bits and their sums saturate: the list's
        # Size (the column after Path, brought into view by the arrow key)
        # and the overview's two ways read the largest size there is.
        j.key("Right")
        wait_for("9.2 EB in the list's Size column", lambda: j.find(window, role="table cell", name=r"9\.2 EB"))
        wait_for("9.2 EB each way in the overview", lambda: j.texts(window).count("9.2 EB") >= 2)
        shown = j.texts(window) + [cell.get_name() for cell in j.find(window, role="table cell")]
        negative = [text for text in shown if re.match(r"-\d", text or "")]
        if negative:
            raise JourneyFailure(f"negative sizes shown: {negative}")
    with j.step("export it"):
        with open(source, encoding="utf-8") as file:
            expect_exported_as(j, "again.har", json.load(file)["log"]["entries"])


# Another tool's entries: header text beyond what ISO 8859-1 shows and text
# it does show, a failed request timed only as a whole, an answer whose type
# only its content gives.
HEADER_TEXT_ENTRIES = [
    {"startedDateTime": "2026-12-12T08:00:00.000Z", "time": 20, "cache": {},
     "request": {"method": "GET", "url": "http://words.test/zoe", "httpVersion": "HTTP/1.1",
                 "headers": [{"name": "Host", "value": "words.test"}, {"name": "X-Name", "value": "Zoë ✓"},
                             {"name": "X-Latin", "value": "Zoë"}],
                 "queryString": [], "cookies": [], "headersSize": -1, "bodySize": 0},
     "response": {"status": 200, "statusText": "OK", "httpVersion": "HTTP/1.1",
                  "headers": [{"name": "Content-Type", "value": "text/plain"}], "cookies": [],
                  "content": {"size": 2, "mimeType": "text/plain", "text": "ok"}, "redirectURL": "",
                  "headersSize": -1, "bodySize": 2},
     "timings": {"blocked": -1, "dns": -1, "connect": -1, "ssl": -1, "send": 1, "wait": 15, "receive": 4}},
    {"startedDateTime": "2026-12-12T08:00:01.000Z", "time": 12.5, "cache": {},
     "request": {"method": "GET", "url": "http://down.test/gone", "httpVersion": "HTTP/1.1",
                 "headers": [{"name": "Host", "value": "down.test"}],
                 "queryString": [], "cookies": [], "headersSize": -1, "bodySize": 0},
     "response": {"status": 0, "statusText": "", "httpVersion": "", "headers": [], "cookies": [],
                  "content": {"size": 0, "mimeType": "x-unknown"}, "redirectURL": "", "headersSize": -1,
                  "bodySize": -1, "_error": "net::ERR_CONNECTION_REFUSED"},
     "timings": {"blocked": -1, "dns": -1, "connect": -1, "ssl": -1, "send": 0, "wait": -1, "receive": -1}},
    {"startedDateTime": "2026-12-12T08:00:02.000Z", "time": 7.25, "cache": {},
     "request": {"method": "GET", "url": "http://types.test/data", "httpVersion": "HTTP/1.1",
                 "headers": [{"name": "Host", "value": "types.test"}],
                 "queryString": [], "cookies": [], "headersSize": -1, "bodySize": 0},
     "response": {"status": 200, "statusText": "OK", "httpVersion": "HTTP/1.1",
                  "headers": [{"name": "X-Served-By", "value": "a"}], "cookies": [],
                  "content": {"size": 8, "mimeType": "application/json", "text": "{\"a\": 1}"},
                  "redirectURL": "", "headersSize": -1, "bodySize": 8},
     "timings": {"blocked": -1, "dns": -1, "connect": -1, "ssl": -1, "send": 0, "wait": 0, "receive": 0}},
]


def header_text(j):
    """A header whose value is UTF-8 text, sent through the proxy: the
    Headers show it as that text, the search bar's typed #header filter and
    Search in Session find it, and File > Export HAR… writes it so. Another
    tool's HAR file with such text, a failed request and an answer typed only
    by its content, imported by File > Import HAR…: the Headers show its
    text, and the export writes every field and time of its entries back as
    it had them."""
    j.start_origin()
    window = j.start_vardun()
    with j.step("send a header of UTF-8 text and one request without it"):
        j.through_proxy(j.origin_url("/api/users?step=plain"))
        j.through_proxy(j.origin_url("/api/users?step=zoe"), fields=["X-Name: Zoë ✓"])
        wait_for("both requests in the list",
                 lambda: listed_paths(j, window) == ["/api/users?step=plain", "/api/users?step=zoe"])
    with j.step("its text in the Headers"):
        j.click(j.find(window, role="table cell", name=re.escape("/api/users?step=zoe"))[0])
        wait_for("Zoë ✓ in the Headers", lambda: j.find(window, role="table cell", name="Zoë ✓"))
        garbled = [cell.get_name() for cell in j.find(window, role="table cell", name="Zo\u00c3.*")]
        if garbled:
            raise JourneyFailure(f"the Headers show {garbled}")
    with j.step("the search bar's #header filter finds it"):
        field = wait_for("the search bar", lambda: [
            node for node in j.find(window, role="text") if node.get_description() == "Filter URLs"])[0]
        j.click(field)
        wait_for("the search bar focused", lambda: field.get_state_set().contains(j.atspi.StateType.FOCUSED))
        # Text beyond ASCII pasted from another program: xdotool's typing
        # of it races its own keyboard remapping.
        j.type("#header[X-Name]:")
        j.put_on_clipboard("Zoë")
        j.key("ctrl+v")
        wait_for("the filter in the search bar", lambda: j.text_of(field) == "#header[X-Name]:Zoë")
        j.key("Return")
        wait_for("only the request with the header listed",
                 lambda: listed_paths(j, window) == ["/api/users?step=zoe"])
        j.key("ctrl+a", "BackSpace")
        wait_for("both requests listed again", lambda: len(listed_paths(j, window) or []) == 2)
    with j.step("Search in Session finds it"):
        search = expect_window(j, lambda: j.shortcut("Session", "Search in Session…", "ctrl+shift+f"),
                               'Search in "Session 1"')
        field = wait_for("the search field", lambda: [
            node for node in j.find(search, role="text")
            if node.get_description() == 'Search in "Session 1"'])[0]
        j.click(field)
        wait_for("the search field focused", lambda: field.get_state_set().contains(j.atspi.StateType.FOCUSED))
        j.put_on_clipboard("Zoë ✓")
        j.key("ctrl+v")
        wait_for("the words in the search field", lambda: j.text_of(field) == "Zoë ✓")
        j.key("Return")
        # The results come grouped by host: opened, with all below it, by "*".
        host = wait_for("the origin among the results",
                        lambda: j.find(search, name=re.escape(j.origin_url("")) + "/?"))[0]
        j.click(host)
        j.key("asterisk")
        wait_for("the header among the results", lambda: j.find(search, name=re.escape("X-Name: Zoë ✓")))
        j.key("ctrl+w")
        window = j.front_window("Session 1")
    with j.step("File > Export HAR… writes its text"):
        har = save_through_panel(j, lambda: j.shortcut("File", "Export HAR…", "ctrl+shift+e"), "captured.har")
        with open(har, encoding="utf-8") as file:
            entries = json.load(file)["log"]["entries"]
        names = [field["value"] for entry in entries for field in entry["request"]["headers"]
                 if field["name"] == "X-Name"]
        if names != ["Zoë ✓"]:
            raise JourneyFailure(f"the HAR file's X-Name values are {names}")

    source = os.path.join(j.work, "header-text.har")
    with open(source, "w", encoding="utf-8") as file:
        json.dump({"log": {"version": "1.2", "creator": {"name": "WebInspector", "version": "537.36"},
                           "pages": [], "entries": HEADER_TEXT_ENTRIES}}, file, ensure_ascii=False, indent=1)
    with j.step("import another tool's file"):
        window = import_har(j, source, "header-text")
    with j.step("its header text in the Headers"):
        j.click(wait_for("the entry with the text", lambda: j.find(window, role="table cell", name="/zoe"))[0])
        for value in ("Zoë ✓", "Zoë"):
            wait_for(f"{value} in the Headers", lambda: j.find(window, role="table cell", name=f"^{value}$"))
    with j.step("export it"):
        expect_exported_as(j, "header-text-again.har", HEADER_TEXT_ENTRIES)


def import_har(j, path, title):
    """File > Import HAR… by its key, the file's path typed into the panel:
    the window of the session it makes."""
    panel = expect_window(j, lambda: j.shortcut("File", "Import HAR…", "ctrl+shift+o"), "Open")
    field = wait_for("the panel's file name", lambda: j.find(panel, role="text", name="File name:"))[0]
    j.click(field)
    j.key("ctrl+a")
    j.type(path)
    j.key("Return")
    return j.front_window(title)


def expect_exported_as(j, name, original):
    """File > Export HAR… by its key: the file's entries have every field of
    `original`'s requests and responses and their times as they had them."""
    exported = save_through_panel(j, lambda: j.shortcut("File", "Export HAR…", "ctrl+shift+e"), name)
    with open(exported, encoding="utf-8") as file:
        written = json.load(file)["log"]["entries"]
    if len(written) != len(original):
        raise JourneyFailure(f"the export holds {len(written)} entries, not {len(original)}")
    differences = []
    for index, (entry, again) in enumerate(zip(original, written)):
        for part in ("request", "response"):
            differences += fields_changed(entry[part], again[part], f"entry {index}: {part}")
        if again["time"] != entry["time"]:
            differences.append(f"entry {index}: time {entry['time']} became {again['time']}")
    if differences:
        raise JourneyFailure("the export changed " + "; ".join(differences))


def fields_changed(original, written, where):
    """The fields of a HAR object that `written` does not have as `original`
    has them (tools' own "_..." fields aside), and body text or figures it
    has that `original` did not give."""
    changed = []
    for key, value in original.items():
        if key.startswith("_"):
            continue
        if key not in written:
            changed.append(f"{where}.{key}: left out")
        elif isinstance(value, dict):
            changed += fields_changed(value, written[key], f"{where}.{key}")
        elif written[key] != value:
            changed.append(f"{where}.{key}: {str(value)[:80]!r} became {str(written[key])[:80]!r}")
    if where.endswith(".content"):
        changed += [f"{where}.{key}: added" for key in ("text", "compression", "encoding")
                    if key in written and key not in original]
    return changed


def tab_focus(j):
    """The keys go to the tab in front of a window with tabs at once, as they
    go to a window of its own: after a tab closed and the window was brought
    back by the window manager from another, after a click on another tab,
    and in the window left once the tab beside it closed, Delete deletes the
    selected request of the tab in front and Edit > Select All selects in its list."""
    j.start_origin()
    window = two_tabs_recording(j, j.start_vardun(), ["one"], ["two", "three"])
    with j.step("select the new tab's first request"):
        row = j.find(window, role="table cell", name=r"/api/users\?step=two")[0]
        j.click(row)
        wait_for("the request selected", lambda: j.is_selected(row))
    with j.step("close a third tab at once"):
        j.shortcut("File", "New Tab", "ctrl+t")
        j.front_window("Session 3")
        j.key("ctrl+w")  # nothing to save: it closes at once
        window = j.front_window("Session 2")
    with j.step("come back to the window from another"):
        j.shortcut("File", "New Session", "ctrl+n")
        j.front_window("Session 4")
        window = j.activate("Session 2")
    with j.step("Delete deletes the selected request of the tab in front"):
        j.key("Delete")
        wait_for("the selected request deleted", lambda: listed_paths(j, window) == ["/api/users?step=three"])
    with j.step("the tab brought forward by a click takes the keys"):
        j.click(wait_for("the tab of Session 1", lambda: j.find(window, role="page tab", name="Session 1"))[0])
        window = j.front_window("Session 1")
        j.shortcut("Edit", "Select All", "ctrl+a")
        row = j.find(window, role="table cell", name=r"/api/users\?step=one")[0]
        wait_for("the request selected by Select All", lambda: j.is_selected(row))
        j.key("Delete")
        wait_for("the request of Session 1 deleted", lambda: listed_paths(j, window) == [])
    with j.step("the window left once the tab beside it closed takes the keys"):
        j.key("ctrl+w")  # nothing to save any more: it closes at once
        window = j.front_window("Session 2")
        j.key("Delete")
        wait_for("the last request of Session 2 deleted", lambda: listed_paths(j, window) == [])


def custom_column_delete(j):
    """Columns > Custom Columns > Add Custom Column…, from the View menu and
    from the list's header, the sheet ended by its Add button, by Return and
    by its Cancel button: the keys go back to the list, so that Delete
    deletes the row selected before the sheet, and the first click on a row
    and Delete after it delete that row."""
    j.start_origin()
    window = j.start_vardun()
    with j.step("record five requests"):
        record_requests(j, window, "one", "two", "three", "four", "five")

    def row_of(step):
        return wait_for(f"the row of step {step}",
                        lambda: j.find(window, role="table cell", name=rf"/api/users\?step={step}"))[0]

    def deleted_by_the_key(step):
        before = listed_paths(j, window)
        j.key("Delete")
        wait_for(f"the row of step {step} deleted",
                 lambda: listed_paths(j, window) == [path for path in before if not path.endswith(f"={step}")])

    def from_view_menu():
        j.choose_with_pointer("View", "Columns")
        for item in ("Custom Columns", "Add Custom Column…"):
            entry = wait_for(f"{item} on the screen", lambda item=item: j.find_menu_item(window, item))
            x, y, width, height = j.extents(entry)
            j.click_at(x + width // 2, y + height // 2)

    def from_header():
        header = wait_for("the Path column's header",
                          lambda: j.find(window, role="table column header", name="Path"))[0]
        j.open_menu(lambda: j.right_click(header), "the header's menu")
        # From the end: Reset Columns, Custom Columns; its submenu's last item.
        j.key("Up", "Up", "Right", "Up", "Return")

    def add_custom_column(opened, header, end):
        opened()
        sheet = j.front_window("Add Custom Column")
        if list_has_focus(j, window):
            raise JourneyFailure("the list is told focused under the sheet, which has the keys")
        j.key("Tab")  # from the collection to the header's name
        j.type(header)
        end(sheet)
        wait_for("the sheet closed", lambda: not any(name == "Add Custom Column" for _, name, _ in j.windows()))
        return j.front_window("Session 1")

    rounds = (("the View menu", from_view_menu, "Add", "x-first", lambda sheet: j.click(button_of(j, sheet, "Add"))),
              ("the header", from_header, "Return", "x-second", lambda sheet: j.key("Return")),
              ("the View menu", from_view_menu, "Cancel", "x-third",
               lambda sheet: j.click(button_of(j, sheet, "Cancel"))))
    for (where, opened, ending, header, end), step in zip(rounds, ("one", "two", "three")):
        with j.step(f"a row selected, the sheet from {where} ended by {ending}"):
            row = row_of(step)
            j.click(row)
            wait_for("the row selected", lambda: j.is_selected(row))
            window = add_custom_column(opened, header, end)
        with j.step(f"Delete after {ending}, without a click"):
            wait_for("the list focused again", lambda: list_has_focus(j, window))
            deleted_by_the_key(step)
    with j.step("the sheet from the header ended by Add"):
        window = add_custom_column(from_header, "x-fourth", lambda sheet: j.click(button_of(j, sheet, "Add")))
    with j.step("the first click on a row and Delete"):
        row = row_of("four")
        j.click(row)
        wait_for("the row selected", lambda: j.is_selected(row))
        deleted_by_the_key("four")


def tab_keys(j):
    """Ctrl+Tab, Ctrl+Shift+Tab and Ctrl+Page Down / Up go round the tabs of
    a window of three from the flow list, whose rows would take the Tab key
    for themselves; with the quick filters' popover holding the keyboard,
    Ctrl+T opens a tab, and Escape closes the popover alone."""
    j.start_origin()
    window = two_tabs_recording(j, j.start_vardun(), ["one"], [])
    with j.step("a third tab"):
        j.shortcut("File", "New Tab", "ctrl+t")
        window = j.front_window("Session 3")
    with j.step("the first tab brought forward by a click, its request clicked"):
        j.click(wait_for("the tab of Session 1", lambda: j.find(window, role="page tab", name="Session 1"))[0])
        window = j.front_window("Session 1")
        row = wait_for("the request's row",
                       lambda: j.find(window, role="table cell", name=r"/api/users\?step=one"))[0]
        j.click(row)
        wait_for("the row selected", lambda: j.is_selected(row))
    for keys, menu_item, front in (("ctrl+Tab", "Show Next Tab", "Session 2"),
                                   ("ctrl+Tab", "Show Next Tab", "Session 3"),
                                   ("ctrl+Tab", "Show Next Tab", "Session 1"),
                                   ("ctrl+shift+Tab", "Show Previous Tab", "Session 3"),
                                   ("ctrl+Prior", "Show Previous Tab", "Session 2"),
                                   ("ctrl+Next", "Show Next Tab", "Session 3")):
        with j.step(f"{keys} brings {front} forward"):
            j.shortcut("Window", menu_item, keys)
            window = j.front_window(front)
    with j.step("Escape closes the quick filters' popover, and only it"):
        before = j._shown_x_windows()
        j.open_menu(lambda: j.click(button_of(j, window, "Quick Filters")), "the popover on the screen")
        popover = j._shown_x_windows() - before
        j.key("Escape")
        wait_for("the popover gone", lambda: not (j._shown_x_windows() & popover))
        j.front_window("Session 3")
        if session_windows(j) != ["Session 3"]:
            raise JourneyFailure(f"the windows are {session_windows(j)} after Escape")
    with j.step("Ctrl+T while the popover has the keyboard"):
        j.open_menu(lambda: j.click(button_of(j, window, "Quick Filters")), "the popover on the screen")
        j.key("ctrl+t")
        j.front_window("Session 4")


def tab_drag(j):
    """A tab dragged off its tab bar and let go of after Escape stays in its
    window; one let go low on the screen's right becomes a window of its
    own, whole on the screen. With another window opened and the first one
    closed, every window's menu bar still reads whole over the accessibility
    bus, as a screen reader reads it: each menu's title and its items."""
    window = j.start_vardun()
    with j.step("the first window's menus read whole"):
        menus_read_whole(j, window)
    with j.step("two tabs more"):
        j.shortcut("File", "New Tab", "ctrl+t")
        j.front_window("Session 2")
        j.shortcut("File", "New Tab", "ctrl+t")
        window = j.front_window("Session 3")
    with j.step("drag a tab over its window, Escape, let go: it stays"):
        tab = wait_for("the tab of Session 2", lambda: j.find(window, role="page tab", name="Session 2"))[0]
        x, y = j.center(tab)
        j.drag_then((x, y), [(x + 10 * step, y + 40 * step) for step in range(1, 6)], keys=("Escape",))
        # Read through Vardun's own loop, after the drag's end was handled there.
        tabs = [node.get_name() for node in j.find(window, role="page tab")]
        if tabs != ["Session 1", "Session 2", "Session 3"]:
            raise JourneyFailure(f"the window's tabs are {tabs} after Escape")
    with j.step("drag a tab low on the screen's right and let go: a window of its own on the screen"):
        tab = wait_for("the tab of Session 2", lambda: j.find(window, role="page tab", name="Session 2"))[0]
        x, y = j.center(tab)
        width, height = (int(size) for size in SCREEN_SIZE.split("x"))
        end = (width - 20, height - 15)
        j.drag_then((x, y), [(x + (end[0] - x) * step // 6, y + (end[1] - y) * step // 6) for step in range(1, 7)])
        torn = j.front_window("Session 2")
        left, top = j.window_place(torn)
        _, (_, _, inside_width, inside_height) = j._active_window()
        if left < 0 or top < 0 or left + inside_width > width or top + inside_height > height:
            raise JourneyFailure(f"the torn-off window is at {left},{top} {inside_width}x{inside_height}, "
                                 f"not whole on the {SCREEN_SIZE} screen")
    with j.step("a new window, then the first one closed"):
        j.shortcut("File", "New Session", "ctrl+n")
        j.front_window("Session 4")
        j.activate("Session 3")
        j.key("alt+F4")
        wait_for("the first window closed", lambda: sorted(session_windows(j)) == ["Session 2", "Session 4"])
    for title in ("Session 2", "Session 4"):
        with j.step(f"{title}'s menus read whole"):
            menus_read_whole(j, j.activate(title))


def tab_tear_off(j):
    """A tab of a maximized window, then one of a full-screen window, dragged
    off the tab bar and let go on the window's own content becomes a window
    of its own: normal, in the frame the window comes back to as it leaves
    its state, which the window keeps. Along the bar a short drag moves the
    tab among the others; a tab dragged off the bar and let go on it again
    goes where it is let go; one let go on another window's tab bar joins
    that window. Each torn-off window lies whole on the screen, title bar and
    borders too, let go anywhere, at the screen's corners too. Over a flow's
    text in the code editor of a maximized window, a tab of another window
    joins and a tab of its own tears off, as anywhere else on the window."""
    j.start_origin()
    j.start_vardun()
    frame = place_front_window(j, "Session 1")
    width, height = j.screen_size()

    def tab_names(window):
        return [node.get_name() for node in j.find(window, role="page tab")]

    def tab(window, title):
        return wait_for(f"the tab of {title}", lambda: j.find(window, role="page tab", name=title))[0]

    def steps(start, end):
        return [(start[0] + (end[0] - start[0]) * step // 4, start[1] + (end[1] - start[1]) * step // 4)
                for step in range(1, 5)]

    def drag_tab(window, title, end, back_to=None):
        """The tab pressed, the pointer moved to `end` in steps and, once the
        drag is under way, back to `back_to`, then let go."""
        start = j.center(tab(window, title))
        j.drag_then(start, steps(start, end), then=steps(end, back_to) if back_to else ())

    def state_of(title):
        window = j.x_window_named(title)
        return window and set(re.findall(r"_NET_WM_STATE_(\w+)", j._xprop("-id", str(window), "_NET_WM_STATE")))

    def torn_off(title, left, state, let_go):
        """`title` in front, a window of its own in the frame's size and in
        none of the states that fill the screen, its middle under the
        pointer that let it go at `let_go`, its title bar's top at the
        pointer, as near as the screen's free area allows its whole frame
        inside; `left` still in `state`."""
        torn = j.front_window(title)
        seen = {}

        def normal_in_frame():
            seen.update(state=j.front_window_state(), frame=j._active_window())
            return (not seen["state"] & {"MAXIMIZED_VERT", "MAXIMIZED_HORZ", "FULLSCREEN"}
                    and seen["frame"] is not None and seen["frame"][1][2:] == frame[2:])

        try:
            wait_for(f"{title} normal, {frame[2]}x{frame[3]}", normal_in_frame)
        except JourneyFailure as failure:
            raise JourneyFailure(f"{failure}: it is {seen.get('frame')}, {sorted(seen.get('state', ()))}; "
                                 f"the windows are {session_windows(j)}") from None
        if tab_names(torn):
            raise JourneyFailure(f"{title} shows the tabs {tab_names(torn)}")
        area_x, area_y, area_width, area_height = j.work_area()

        def whole_where_let_go():
            seen.update(whole=j.front_frame())
            if seen["whole"] is None:
                return False
            x, y, frame_width, frame_height = seen["whole"]
            wanted = (max(area_x, min(let_go[0] - frame_width // 2, area_x + area_width - frame_width)),
                      max(area_y, min(let_go[1], area_y + area_height - frame_height)))
            seen.update(wanted=wanted)
            return (abs(x - wanted[0]) <= 2 and abs(y - wanted[1]) <= 2 and x >= area_x and y >= area_y
                    and x + frame_width <= area_x + area_width and y + frame_height <= area_y + area_height)

        try:
            wait_for(f"{title}'s frame whole on the screen's free area {j.work_area()}", whole_where_let_go,
                     timeout=10)
        except JourneyFailure as failure:
            raise JourneyFailure(f"{failure}: its frame is {seen.get('whole')} (at {seen.get('wanted')} "
                                 f"for the pointer at {let_go}), its inside {seen['frame'][1]}") from None
        wait_for(f"{left} still {state}", lambda: state in (state_of(left) or ()))

    with j.step("maximized by its title bar, a new tab"):
        j.double_click_title_bar()
        wait_for("Session 1 maximized", lambda: "MAXIMIZED_VERT" in j.front_window_state())
        j.shortcut("File", "New Tab", "ctrl+t")
        window = j.front_window("Session 2")
        wait_for("the window of two tabs maximized", lambda: "MAXIMIZED_VERT" in j.front_window_state())
    with j.step("a short drag along the bar moves the tab among the others"):
        j.drag(j.center(tab(window, "Session 2")), j.center(tab(window, "Session 1")))
        wait_for("the tabs Session 2, Session 1", lambda: tab_names(window) == ["Session 2", "Session 1"])
        if session_windows(j) != ["Session 2"]:
            raise JourneyFailure(f"the windows are {session_windows(j)} after a drag along the bar")
    with j.step("dragged off the bar and let go on it again: the tab goes there"):
        x, _ = j.center(tab(window, "Session 2"))
        _, bar_y = j.center(tab(window, "Session 1"))
        drag_tab(window, "Session 1", (x, bar_y + 120), back_to=(x, bar_y))
        window = j.front_window("Session 1")
        wait_for("the tabs Session 1, Session 2", lambda: tab_names(window) == ["Session 1", "Session 2"])
        if session_windows(j) != ["Session 1"]:
            raise JourneyFailure(f"the windows are {session_windows(j)} after a drop on the bar")
    with j.step("the maximized window's tab let go on its content: a window of its own"):
        let_go = (width // 2, height * 3 // 4)
        drag_tab(window, "Session 2", let_go)
        torn_off("Session 2", "Session 1", "MAXIMIZED_VERT", let_go)
        if sorted(session_windows(j)) != ["Session 1", "Session 2"]:
            raise JourneyFailure(f"the windows are {session_windows(j)}, not Session 1 and Session 2")
    with j.step("full screen by the desktop's key, two tabs more"):
        j.key(FULL_SCREEN_KEY)
        wait_for("Session 2 full screen", j.is_full_screen)
        for title in ("Session 3", "Session 4"):
            j.shortcut("File", "New Tab", "ctrl+t")
            window = j.front_window(title)
            wait_for(f"the window of tabs full screen with {title} in front", j.is_full_screen)
    with j.step("the full-screen window's tab let go on its content: a window of its own"):
        let_go = (width * 2 // 5, height * 3 // 4)
        drag_tab(window, "Session 4", let_go)
        torn_off("Session 4", "Session 3", "FULLSCREEN", let_go)
        if tab_names(j.window("Session 3")) != ["Session 2", "Session 3"]:
            raise JourneyFailure(f"the full-screen window's tabs are {tab_names(j.window('Session 3'))}")
    with j.step("a tab let go on another window's tab bar joins that window"):
        j.shortcut("File", "New Tab", "ctrl+t")
        window = j.front_window("Session 5")
        # The full-screen window's bar stands above the new window.
        target = j.extents(tab(j.window("Session 3"), "Session 2"))
        drag_tab(window, "Session 5", (target[0] + target[2] // 2, target[1] + target[3] // 2))
        window = j.front_window("Session 5")
        wait_for("Session 5 the last tab of the full-screen window",
                 lambda: tab_names(window) == ["Session 2", "Session 3", "Session 5"])
        wait_for("the window of tabs full screen", j.is_full_screen)
        wait_for("Session 4 a window of its own",
                 lambda: "Session 4" in session_windows(j) and not tab_names(j.window("Session 4")))
    with j.step("the full-screen window's tabs let go at the screen's bottom left and top right corners"):
        drag_tab(window, "Session 5", (2, height - 3))
        torn_off("Session 5", "Session 3", "FULLSCREEN", (2, height - 3))
        # Over the menu bar, above the tab bar, by way of the content: along
        # the bar the tab would move among the others.
        drag_tab(j.activate("Session 3"), "Session 3", (width // 2, height // 2), back_to=(width - 3, 2))
        torn_off("Session 3", "Session 2", "FULLSCREEN", (width - 3, 2))
    with j.step("the maximized window's tabs let go at the screen's bottom right and top left corners"):
        j.activate("Session 1")
        for title in ("Session 6", "Session 7"):
            j.shortcut("File", "New Tab", "ctrl+t")
            window = j.front_window(title)
            wait_for(f"the window of tabs maximized with {title} in front",
                     lambda: "MAXIMIZED_VERT" in j.front_window_state())
        drag_tab(window, "Session 7", (width - 3, height - 3))
        torn_off("Session 7", "Session 6", "MAXIMIZED_VERT", (width - 3, height - 3))
        # Over its menu bar, under the title bar: Qt takes a drop on the
        # window manager's title bar for the window below it there.
        window = j.activate("Session 6")
        corner = (2, j.window_place(window)[1] + 4)
        drag_tab(window, "Session 6", (width // 2, height // 2), back_to=corner)
        torn_off("Session 6", "Session 1", "MAXIMIZED_VERT", corner)
    with j.step("a flow's text in the code editor of a new tab of the maximized window"):
        j.activate("Session 1")
        j.shortcut("File", "New Tab", "ctrl+t")
        window = j.front_window("Session 8")
        wait_for("the window of tabs maximized with Session 8 in front",
                 lambda: "MAXIMIZED_VERT" in j.front_window_state())
        record_requests(j, window, "editor")
        row = wait_for("the request's row",
                       lambda: j.find(window, role="table cell", name=r"/api/users\?step=editor"))[0]
        j.click(row)
        wait_for("the row selected", lambda: j.is_selected(row))
        editor = response_text_editor(j, window)
    with j.step("another window's tab let go over the code editor joins the maximized window"):
        # A window with a tab bar, made small in the screen's top left corner:
        # the editor shows below it.
        j.activate("Session 6")
        j.shortcut("File", "New Tab", "ctrl+t")
        source = j.front_window("Session 9")
        j.size_front_window(560, 300)
        j.move_front_window(0, 0)

        def small_in_the_corner():
            frame = j.front_frame()
            return frame if frame and frame[0] < 20 and frame[1] < 20 and frame[2] < width // 2 else None

        _, source_top, _, source_height = wait_for("the window of Session 6 and Session 9 small in the corner",
                                                   small_in_the_corner)
        x, y, editor_width, editor_height = j.extents(editor)
        top = max(y, source_top + source_height + 20)
        if top > y + editor_height - 20:
            raise JourneyFailure(f"the editor at {j.extents(editor)} is under the window of Session 9")
        let_go = (x + editor_width // 2, (top + y + editor_height) // 2)
        drag_tab(source, "Session 9", let_go)
        window = j.front_window("Session 9")
        wait_for("Session 9 the last tab of the maximized window",
                 lambda: tab_names(window) == ["Session 1", "Session 8", "Session 9"])
        wait_for("the window of tabs maximized", lambda: "MAXIMIZED_VERT" in j.front_window_state())
        wait_for("Session 6 a window of its own",
                 lambda: "Session 6" in session_windows(j) and not tab_names(j.window("Session 6")))
    with j.step("the maximized window's tab let go over its code editor: a window of its own"):
        j.click(tab(window, "Session 8"))
        window = j.front_window("Session 8")
        x, y, editor_width, editor_height = wait_for("the code editor on the screen again", lambda: (
            extents := j.placed_extents(editor)) and extents[2] > 0 and extents)
        let_go = (x + editor_width // 2, y + editor_height // 2)
        drag_tab(window, "Session 8", let_go)
        torn_off("Session 8", "Session 9", "MAXIMIZED_VERT", let_go)
        if tab_names(j.window("Session 9")) != ["Session 1", "Session 9"]:
            raise JourneyFailure(f"the maximized window's tabs are {tab_names(j.window('Session 9'))}")


def tab_window_close(j):
    """A window of two tabs, each with flows, closed by the window manager
    (Alt+F4) with the second tab in front: each question stands over the tab
    it is about, the one in front first; Don't Save twice leaves no session
    window, and Vardun, whose icon is in the tray, runs on and still proxies."""
    j.start_tray()
    j.start_origin()
    two_tabs_recording(j, j.start_vardun(), ["one", "two"], ["three"])
    with j.step("close the window: asked about the tab in front"):
        question = j.expect_question(lambda: j.key("alt+F4"), "about the tab in front")
        if stands_over(j, question) != "Session 2":
            raise JourneyFailure(f"the first question stands over {stands_over(j, question)!r}, not Session 2")
    with j.step("Don't Save: asked about the other tab"):
        question = j.expect_question(lambda: question.answer("Don.t Save"), "about Session 1")
        if stands_over(j, question) != "Session 1":
            raise JourneyFailure(f"the second question stands over {stands_over(j, question)!r}, not Session 1")
        if is_open(j, "Session 2"):
            raise JourneyFailure("Session 2 is still open after Don't Save")
    with j.step("Don't Save again: no session window is left"):
        question.answer("Don.t Save")
        wait_for("the last session window to close", lambda: not session_windows(j))
    with j.step("Vardun runs on: the proxy still serves"):
        status, _, _ = j.through_proxy(j.origin_url("/api/users?step=after"))
        if status != 200 or j.origin_received()[-1]["target"] != "/api/users?step=after":
            raise JourneyFailure(f"a request after the window closed got {status}")


def tab_quit(j):
    """Quit with unsaved requests in a window of two tabs and in a window of
    its own: one question at a time, each standing over the tab or window
    it is about (the tab brought to the front); Don't Save to each closes
    that one, and after the last Vardun ends with status 0."""
    j.start_origin()
    two_tabs_recording(j, j.start_vardun(), ["one"], ["two"])
    with j.step("record a request in a window of its own"):
        j.shortcut("File", "New Session", "ctrl+n")
        record_requests(j, j.front_window("Session 3"), "three")
    asked = []
    question = None
    for number in range(3):
        with j.step(f"question {number + 1}: over its own tab or window"):
            if question is None:
                question = j.expect_question(lambda: j.key("ctrl+q"), "about a session")
            if not question.says("Do you want to save this session before closing?"):
                raise JourneyFailure(f"asked {question.texts}, not about a session")
            over = stands_over(j, question)
            if over not in ("Session 1", "Session 2", "Session 3") or over in asked:
                raise JourneyFailure(f"the question stands over {over!r}, after {asked}")
            asked.append(over)
            questions = [name for role, name, _ in j.windows() if role == "alert"]
            if len(questions) != 1:
                raise JourneyFailure(f"{len(questions)} questions at once")
        with j.step(f"Don't Save closes {over}"):
            if number < 2:
                answered = question
                question = j.expect_question(lambda: answered.answer("Don.t Save"), "about the next session")
                if is_open(j, over):
                    raise JourneyFailure(f"{over} is still open after Don't Save")
            else:
                question.answer("Don.t Save")
    with j.step("Vardun ends"):
        j.wait_for_vardun_to_end()


def archive_open_recent(j):
    """A saved session opened from File > Open Recent at the next start: it
    opens beside the first session, which goes on recording, so a request
    through the proxy is listed."""
    j.start_origin()
    window = j.start_vardun()
    with j.step("record and save a session"):
        j.through_proxy(j.origin_url("/api/users?step=saved"))
        wait_for("the request in the list", lambda: listed_paths(j, window) == ["/api/users?step=saved"])
        save_through_panel(j, lambda: j.shortcut("File", "Save…", "ctrl+s"), "kept.vardun")
        j.front_window("kept")
    with j.step("quit and start again"):
        j.key("ctrl+q")
        j.wait_for_vardun_to_end()
        window = j.start_vardun()
    with j.step("open the session from Open Recent"):
        j.choose("File", "Open Recent")
        entry = wait_for("kept.vardun in Open Recent",
                         lambda: j.find(j.focused_window(), role="menu item", name=r".*kept\.vardun.*"))[0]
        j.click(entry)
        kept = j.window("kept")
        wait_for("the saved request in the opened session",
                 lambda: listed_paths(j, kept) == ["/api/users?step=saved"])
    with j.step("a request through the proxy is recorded"):
        j.through_proxy(j.origin_url("/api/users?step=after"))
        window = j.window("Session 1")
        wait_for("the new request in the first session",
                 lambda: listed_paths(j, window) == ["/api/users?step=after"])
        if listed_paths(j, kept) != ["/api/users?step=saved"]:
            raise JourneyFailure(f"the opened session lists {listed_paths(j, kept)}: it recorded")


def files_by_content(j):
    """Files without the extension that says what they are, handed to
    Vardun as the desktop and the command line hand them, with Vardun's MIME
    package and entry installed (cmake --install): a saved session opened
    with `gio open` (its magic types it) and from the command line, a HAR
    file through Vardun's entry (`gio launch`: the desktop types it plain
    text or JSON) and from the command line; a file that is neither is
    told as a damaged one is."""
    prefix = j.install_vardun()
    desktop = j.desktop_env(prefix)
    installed = os.path.join(prefix, "bin", "vardun")
    entry = os.path.join(prefix, "share", "applications", "com.vardunapp.Vardun.desktop")

    def hand_over(*argv, env=None):
        done = subprocess.run(argv, env=env or j.env, capture_output=True, text=True, timeout=PATIENCE * 2)
        if done.returncode != 0:
            raise JourneyFailure(f"{' '.join(argv)} ended with status {done.returncode}: {done.stderr[-800:]}")

    def content_type(path):
        done = subprocess.run(["gio", "info", "--attributes=standard::content-type", path], env=desktop,
                              capture_output=True, text=True, timeout=PATIENCE)
        found = re.search(r"standard::content-type: (\S+)", done.stdout)
        return found and found.group(1)

    def opened(title, path):
        window = j.window(title)
        wait_for(f"{path} in the window of {title}", lambda: listed_paths(j, window) == [path])

    j.start_origin()
    window = j.start_vardun()
    with j.step("record and save a session"):
        j.through_proxy(j.origin_url("/api/users?step=saved"))
        wait_for("the request in the list", lambda: listed_paths(j, window) == ["/api/users?step=saved"])
        saved = save_through_panel(j, lambda: j.shortcut("File", "Save…", "ctrl+s"), "kept.vardun")
        j.front_window("kept")
    with j.step("gio open a saved session without its extension"):
        archive = os.path.join(j.home, "noext-archive")
        shutil.copyfile(saved, archive)
        if content_type(archive) != "application/x-vardun-session":
            raise JourneyFailure(f"the desktop types the session {content_type(archive)!r}")
        hand_over("gio", "open", archive, env=desktop)
        opened("noext-archive", "/api/users?step=saved")
    with j.step("a saved session without its extension on the command line"):
        archive = os.path.join(j.home, "session-by-command-line")
        shutil.copyfile(saved, archive)
        hand_over(installed, archive)
        opened("session-by-command-line", "/api/users?step=saved")
    har = {"log": {"version": "1.2", "creator": {"name": "journey", "version": "1"}, "entries": [{
        "startedDateTime": "2024-05-01T10:00:00.000Z", "time": 1,
        "request": {"method": "GET", "url": j.origin_url("/api/users?step=har"), "httpVersion": "HTTP/1.1",
                    "headers": [], "queryString": [], "cookies": [], "headersSize": -1, "bodySize": 0},
        "response": {"status": 200, "statusText": "OK", "httpVersion": "HTTP/1.1", "headers": [], "cookies": [],
                     "content": {"size": 0, "mimeType": "text/plain"}, "redirectURL": "", "headersSize": -1,
                     "bodySize": 0},
        "cache": {}, "timings": {"send": 0, "wait": 1, "receive": 0}}]}}
    with j.step("a HAR file without its extension through Vardun's entry"):
        path = j.write_home_file("noext-har", json.dumps(har))
        # Plain text or JSON, as the desktop's database goes: no type of Vardun's.
        if content_type(path) not in ("text/plain", "application/json"):
            raise JourneyFailure(f"the desktop types the HAR file {content_type(path)!r}")
        hand_over("gio", "launch", entry, path, env=desktop)
        opened("noext-har", "/api/users?step=har")
    with j.step("a HAR file without its extension on the command line"):
        hand_over(installed, j.write_home_file("har-by-command-line", json.dumps(har)))
        opened("har-by-command-line", "/api/users?step=har")
    with j.step("a file that is neither"):
        notes = j.write_home_file("notes", "Things to try tomorrow.\n")
        question = j.expect_question(lambda: hand_over(installed, notes), "about the file that is neither")
        if not (question.says("Unable to open session") and question.says(notes)
                and question.says("The file “notes” is neither a Vardun session archive nor a HAR file.")):
            raise JourneyFailure(f"the alert says {question.texts}")
        question.answer("OK")


def window_places(j):
    """The windows whose frames are kept, opened at each of several starts,
    stand where they stood at the start before: the window manager's title
    bar is not taken for room above them. Escape closes Settings."""
    j.start_origin()
    places = {"Settings": [], "Rules": [], "Request": [], "URL": [], "Query Syntax Help": []}
    for start in range(1, 5):
        with j.step(f"start {start}"):
            window = j.start_vardun()
        with j.step(f"start {start}: Settings"):
            j.key("ctrl+comma")
            places["Settings"].append(j.window_place(j.front_window("General")))
            j.key("Escape")
            j.front_window("Session 1")
        with j.step(f"start {start}: the rules window"):
            j.key(RULES_WINDOW_KEY)
            places["Rules"].append(j.window_place(j.front_window("Rules|.*\\.toml")))
            j.shortcut("File", "Close Window", "ctrl+w")
            j.front_window("Session 1")
        with j.step(f"start {start}: a request's window and its URL viewer"):
            j.through_proxy(j.origin_url(f"/api/users?step=start{start}"))
            for kind, down in (("Request", 1), ("URL", 2)):  # Open in New Window, Open URL Viewer
                row = wait_for("the request in the list",
                               lambda: j.find(window, role="table cell", name=r"/api/users\?step=\w+"))[0]
                j.open_menu(lambda: j.right_click(row), "the request's menu")
                j.key(*["Down"] * down, "Return")
                places[kind].append(j.window_place(j.front_window(f"{kind} #1 — Session 1")))
                j.key("ctrl+w")
                window = j.front_window("Session 1")
        with j.step(f"start {start}: the query-syntax help"):
            # Its placeholder is the field's description.
            field = wait_for("the search bar", lambda: [
                node for node in j.find(window, role="text") if node.get_description() == "Filter URLs"])[0]
            j.click(field)
            # Typed only once the field has the keys: a first character
            # typed before went elsewhere.
            wait_for("the search bar focused",
                     lambda: field.get_state_set().contains(j.atspi.StateType.FOCUSED))
            j.type("#help")
            wait_for("#help in the search bar", lambda: j.text_of(field) == "#help")
            j.key("Return")
            places["Query Syntax Help"].append(j.window_place(j.front_window("Search Bar Query Syntax Help")))
            j.key("ctrl+w")
            j.front_window("Session 1")
        with j.step(f"start {start}: quit"):
            j.expect_question(lambda: j.key("ctrl+q"), "about the recorded request").answer("Don.t Save")
            j.wait_for_vardun_to_end()
    for kind, seen in places.items():
        if len(set(seen)) != 1:
            raise JourneyFailure(f"the {kind} window stood at {seen} over {len(seen)} starts")
        print(f"   the {kind} window stood at {seen[0]} at every start", flush=True)


def filter_editor_keys(j):
    """The custom filter editor shows no menu bar, yet the application's
    keys act there: Ctrl+, opens Settings, Ctrl+W closes the editor, and
    Ctrl+Q quits."""
    j.start_vardun()
    with j.step("Settings from a new custom filter's editor"):
        j.choose("Session", "New Custom Filter")
        j.front_window("Filter Editor — .*")
        j.key("ctrl+comma")
        j.front_window("General")
        j.key("ctrl+w")
        j.front_window("Filter Editor — .*")
    with j.step("Ctrl+W closes the editor"):
        j.key("ctrl+w")
        j.front_window("Session 1")
    with j.step("Ctrl+Q in the editor quits"):
        j.choose("Session", "New Custom Filter")
        j.front_window("Filter Editor — .*")
        j.key("ctrl+q")
        j.wait_for_vardun_to_end()


# The user's own proxy in GNOME's settings: a corporate one for both web
# protocols.
USERS_GNOME_PROXY = {"mode": "'manual'", "http host": "'proxy.corp'", "http port": "3128",
                     "https host": "'proxy.corp'", "https port": "3128"}


def system_proxy_restore(j):
    """Proxy > Use as System Proxy over GNOME's settings, then kill -9 of the
    helper and of Vardun together: the next start gives the user's proxy back
    before anything else, and a quit leaves it so."""
    j.use_gnome_settings()
    for key, value in USERS_GNOME_PROXY.items():
        child, _, name = key.rpartition(" ")
        j.gsettings("set", "org.gnome.system.proxy" + (f".{child}" if child else ""), name, value)
    if gnome_proxy(j) != USERS_GNOME_PROXY:
        raise JourneyFailure(f"GNOME's settings do not keep the user's proxy: {gnome_proxy(j)}")
    j.start_vardun()
    with j.step("use as system proxy"):
        j.choose("Proxy", "Use as System Proxy")
        ours = dict(USERS_GNOME_PROXY, **{f"{scheme} {what}": value for scheme in ("http", "https")
                                          for what, value in (("host", "'127.0.0.1'"), ("port", str(j.proxy_port)))})
        wait_for("GNOME's proxy at Vardun", lambda: gnome_proxy(j) == ours)
    with j.step("kill -9 the helper and Vardun together"):
        # Held still, Vardun does not see its helper go: it would start
        # another and take the desktop over again.
        os.kill(j.app.pid, signal.SIGSTOP)
        j.kill_helper()
        j.kill_vardun()
        if gnome_proxy(j) != ours:
            raise JourneyFailure(f"GNOME's proxy is not left at Vardun's port: {gnome_proxy(j)}")
    with j.step("start again"):
        j.start_vardun()
        if gnome_proxy(j) != USERS_GNOME_PROXY:
            raise JourneyFailure(f"the next start left GNOME's proxy at {gnome_proxy(j)}, not the user's")
    with j.step("quit"):
        j.key("ctrl+q")
        j.wait_for_vardun_to_end()
        if gnome_proxy(j) != USERS_GNOME_PROXY:
            raise JourneyFailure(f"the quit left GNOME's proxy at {gnome_proxy(j)}")


def system_proxy_user_change(j):
    """The user changes one proxy setting outside Vardun while Vardun holds
    GNOME's: Proxy > Restore System Proxy gives back every other key and
    says which it left as the user changed it; so does Ctrl+Q, and the next
    start after kill -9 of Vardun and its helper together."""
    j.use_gnome_settings()
    for key, value in USERS_GNOME_PROXY.items():
        child, _, name = key.rpartition(" ")
        j.gsettings("set", "org.gnome.system.proxy" + (f".{child}" if child else ""), name, value)
    users_bypass = j.gsettings("get", "org.gnome.system.proxy", "ignore-hosts")

    def ours():
        return dict(USERS_GNOME_PROXY, **{f"{scheme} {what}": value for scheme in ("http", "https")
                                          for what, value in (("host", "'127.0.0.1'"), ("port", str(j.proxy_port)))})

    def told(question, part):
        if not question.says("Some proxy settings were left as you changed them") or not question.says(
                f"You changed {part} while Vardun was the system proxy"):
            raise JourneyFailure(f"the question does not say that {part} was left: {question.texts}")
        if not question.offers("OK"):
            raise JourneyFailure(f"the question offers {question.buttons}")
        question.answer("OK")

    j.start_vardun()
    with j.step("use as system proxy, the user adds a host to the bypass list, restore"):
        j.choose("Proxy", "Use as System Proxy")
        wait_for("GNOME's proxy at Vardun", lambda: gnome_proxy(j) == ours())
        bypass = "['localhost', '127.0.0.0/8', '::1', 'intranet.example']"
        j.gsettings("set", "org.gnome.system.proxy", "ignore-hosts", bypass)
        told(j.expect_question(lambda: j.choose("Proxy", "Restore System Proxy"), "what the restore left"),
             "the bypass list")
        if gnome_proxy(j) != USERS_GNOME_PROXY:
            raise JourneyFailure(f"the restore left GNOME's proxy at {gnome_proxy(j)}, not the user's")
        if j.gsettings("get", "org.gnome.system.proxy", "ignore-hosts") != bypass:
            raise JourneyFailure("the restore did not leave the bypass list as the user changed it")
    with j.step("use again, the user turns the proxy off, Ctrl+Q"):
        j.gsettings("set", "org.gnome.system.proxy", "ignore-hosts", users_bypass)
        j.choose("Proxy", "Use as System Proxy")
        wait_for("GNOME's proxy at Vardun", lambda: gnome_proxy(j) == ours())
        j.gsettings("set", "org.gnome.system.proxy", "mode", "'none'")
        told(j.expect_question(lambda: j.key("ctrl+q"), "what the quit's restore left"), "the proxy mode")
        j.wait_for_vardun_to_end()
        if gnome_proxy(j) != dict(USERS_GNOME_PROXY, mode="'none'"):
            raise JourneyFailure(f"the quit left GNOME's proxy at {gnome_proxy(j)}")
    with j.step("use again, the user changes the http host, kill -9 of the helper and Vardun together"):
        j.gsettings("set", "org.gnome.system.proxy", "mode", "'manual'")
        j.start_vardun()
        j.choose("Proxy", "Use as System Proxy")
        wait_for("GNOME's proxy at Vardun", lambda: gnome_proxy(j) == ours())
        port = str(j.proxy_port)
        j.gsettings("set", "org.gnome.system.proxy.http", "host", "'proxy.other.example'")
        # Held still, Vardun does not see its helper go (it would start another).
        os.kill(j.app.pid, signal.SIGSTOP)
        j.kill_helper()
        j.kill_vardun()
    with j.step("start again"):
        # Told over the first window, before the start goes on.
        told(j.expect_question(j.spawn_vardun, "what the start's restore left"), "the HTTP proxy")
        # The host keeps the port it was set with.
        if gnome_proxy(j) != dict(USERS_GNOME_PROXY, **{"http host": "'proxy.other.example'", "http port": port}):
            raise JourneyFailure(f"the start left GNOME's proxy at {gnome_proxy(j)}")
        j.wait_until_listening()
        j.front_window("Session 1")
    with j.step("quit"):
        j.key("ctrl+q")
        j.wait_for_vardun_to_end()


def process_name(j):
    """Vardun, started as scripts/run.sh and the journeys start it, starts
    itself again at once for malloc's huge pages: it keeps its name, so ps,
    top, ss and pgrep know it as "vardun", not "exe"."""
    j.start_vardun()
    pid = j.app.pid
    with j.step("started again"):
        with open(f"/proc/{pid}/environ", "rb") as environ:
            again = any(variable.startswith(b"VARDUN_EARLIER_GLIBC_TUNABLES=")
                        for variable in environ.read().split(b"\0"))
        try:
            with open("/sys/kernel/mm/transparent_hugepage/enabled") as thp:
                huge_pages = "[never]" not in thp.read()
        except OSError:
            huge_pages = False
        glibc = tuple(int(part) for part in os.confstr("CS_GNU_LIBC_VERSION").split()[1].split(".")[:2])
        if huge_pages and glibc >= (2, 35) and not again:
            raise JourneyFailure("Vardun did not start itself again for malloc's huge pages")
        if not again:
            print("   not started again here (no transparent huge pages, or glibc before 2.35)", flush=True)
    with j.step("its name"):
        with open(f"/proc/{pid}/comm") as comm:
            name = comm.read().strip()
        if name != "vardun":
            raise JourneyFailure(f"the process is called {name!r}")
        found = subprocess.run(["pgrep", "-x", "vardun"], capture_output=True, text=True).stdout.split()
        if str(pid) not in found:
            raise JourneyFailure(f"pgrep -x vardun finds {found}, not {pid}")
        sockets = subprocess.run(["ss", "-Hltnp", f"sport = :{j.proxy_port}"], capture_output=True,
                                 text=True).stdout
        if f'("vardun",pid={pid},' not in sockets:
            raise JourneyFailure(f"ss shows the proxy's port as {sockets.strip()!r}")


def sidebar_pin_copy(j):
    """A host row of the sidebar right-clicked, Pin Host picked in its menu:
    the row moves up, pinned; Copy in its menu puts the host on the clipboard
    (pasted into the host filter field)."""
    j.start_origin()
    window = j.start_vardun()
    with j.step("record two hosts"):
        # 127.0.0.1 stands above localhost: addresses come before names.
        j.through_proxy(j.origin_url("/api/users"))
        j.through_proxy(f"http://localhost:{j.origin_port}/api/users")
        wait_for("both hosts in the sidebar", lambda: sidebar_hosts(j, window) == ["127.0.0.1", "localhost"])
    with j.step("pin localhost"):
        j.open_menu(lambda: j.right_click(sidebar_host_row(j, window, "localhost")), "the host's menu")
        j.key("Down", "Return")  # Pin Host, Copy, Delete
        wait_for("localhost on top of the hosts", lambda: sidebar_hosts(j, window) == ["localhost", "127.0.0.1"])
        wait_for("localhost among the pinned hosts on disk", lambda: json.loads(
            j.read_home_file(".config/vardun/preferences.json")).get("pinnedRootHosts") == ["localhost"])
    with j.step("copy localhost"):
        j.open_menu(lambda: j.right_click(sidebar_host_row(j, window, "localhost")), "the pinned host's menu")
        j.key("Down", "Down", "Return")  # Unpin Host, Copy, Delete
        # Its placeholder is the field's description.
        field = wait_for("the host filter field", lambda: [
            node for node in j.find(window, role="text") if node.get_description() == "Filter Hosts"])[0]
        j.click(field)
        j.key("ctrl+v")
        wait_for("localhost pasted into the host filter", lambda: j.text_of(field) == "localhost")


def flow_copy_alternates(j):
    """Alt held in a request's open Copy menu, as a person holds it there
    (desktops that move or resize a window on Alt and a mouse button never
    let a right click with Alt through): the menu stays open with its
    alternates in place, letting go of Alt gives its first items back, and
    with Alt held Return takes the one under the keyboard (as Multiline
    curl: lines that end in a backslash) and a click the one clicked. The
    keys then go to the list again, not to the menu bar."""
    j.start_origin()
    window = j.start_vardun()

    def cell(step):
        return wait_for(f"the request of step {step} in the list",
                        lambda: j.find(window, role="table cell", name=rf"/api/users\?step={step}"))[0]

    with j.step("record two requests and pick the first"):
        record_requests(j, window, "one", "two")
        j.click(cell("one"))
        wait_for("the first request picked", lambda: j.is_selected(cell("one")))
    with j.step("hold Alt in its Copy menu, then let go"):
        copy, first_items = open_copy_menu(j, cell("one"))
        with j.holding("Alt_L"):
            copy_menu_widens(j, copy, first_items)
        wait_for("the Copy menu's first items back", lambda: shown_copy_menu(j, copy)[2] == first_items[2])
    with j.step("copy as Multiline curl with Return, Alt held"):
        with j.holding("Alt_L"):
            copy_menu_widens(j, copy, first_items)
            j.key("Return")
            wait_for("the menus closed", lambda: j.shown_box(copy) is None)
        wait_for("a curl command of several lines on the clipboard",
                 lambda: re.fullmatch(r"curl .*? \\\n.*", j.clipboard_text() or "", re.DOTALL))
    with j.step("the keys with the list again"):
        before = j._shown_x_windows()
        j.key("Down")

        def moved_on():
            if j._shown_x_windows() - before:
                raise JourneyFailure("Down opened a menu: the menu bar had the keys")
            return j.is_selected(cell("two"))
        wait_for("the second request picked with Down", moved_on)
    with j.step("copy the response with a click, Alt held"):
        copy, first_items = open_copy_menu(j, cell("one"))
        with j.holding("Alt_L"):
            x, y, width, height = copy_menu_widens(j, copy, first_items)
            j.click_at(x + width // 2, y + height - 12)  # its last item: Response Headers and Body
            wait_for("the menus closed", lambda: j.shown_box(copy) is None)
        wait_for("the first request's response on the clipboard", lambda: re.fullmatch(
            r"HTTP/1\.1 200 OK\n.*\n\n\[.*\]\n", j.clipboard_text() or "", re.DOTALL))


def open_copy_menu(j, row):
    """The request's menu by a right click on its row, then its Copy menu
    with the keys, as a person opens a submenu: Down to Copy and Right.
    Returns the Copy menu's X window and where it is on the screen."""
    j.open_menu(lambda: j.right_click(row), "the request's menu")
    j.key("Down", "Down", "Down", "Down")  # Open in New Window, Open URL Viewer, Copy URL, Copy
    copy = j.open_menu(lambda: j.key("Right"), "the Copy menu")
    if len(copy) != 1:
        raise JourneyFailure(f"{len(copy)} windows came on the screen for the Copy menu")
    copy = copy.pop()
    return copy, shown_copy_menu(j, copy)


def shown_copy_menu(j, copy):
    """Where the Copy menu is on the screen; fails when it closed."""
    box = j.shown_box(copy)
    if box is None:
        raise JourneyFailure("the Copy menu closed")
    return box


def copy_menu_widens(j, copy, first_items):
    """Waits for the Copy menu to widen to its alternates (Response Headers
    and Body is wider than any of its first items), open all the while;
    returns where it is then."""
    def wider():
        box = shown_copy_menu(j, copy)
        return box if box[2] > first_items[2] else None
    return wait_for("the Copy menu widened to its alternates", wider)


def request_line_copy(j):
    """A request picked in the list: its URL taken from the info bar's request
    line with Ctrl+A and Ctrl+C, with a drag over it and the middle button
    (the X selection), and dragged out of it, is the URL to the character
    where it lands (the host filter field)."""
    j.start_origin()
    window = j.start_vardun()
    target = "/api/v2/accounts/48151623/orders?format=json&include=items,customer&page=3"
    url = j.origin_url(target)
    with j.step("record a request"):
        j.through_proxy(url)
        row = wait_for("the request in the list", lambda: j.find(window, role="table cell", name=re.escape(target)))
    with j.step("pick it in the list"):
        j.click(row[0])
        line = wait_for("its URL in the info bar's request line",
                        lambda: [node for node in j.find(window, role="text") if j.text_of(node) == url])[0]
        field = wait_for("the host filter field", lambda: [
            node for node in j.find(window, role="text") if node.get_description() == "Filter Hosts"])[0]

    def pasted(how):
        try:
            wait_for(f"the URL {how} into the host filter", lambda: j.text_of(field) == url, timeout=10)
        except JourneyFailure:
            raise JourneyFailure(f"{how}, the host filter holds {j.text_of(field)!r}, not {url!r}") from None

    with j.step("copy it with the keys"):
        j.click(line)
        j.key("ctrl+a", "ctrl+c")
        j.click(field)
        j.key("ctrl+v")
        pasted("pasted")
    with j.step("take it with a drag and the middle button"):
        j.key("ctrl+a", "BackSpace")
        # Select-all above put the URL in the primary selection already: a
        # drag that selects nothing must not pass on it.
        j.put_on_clipboard("stale", selection="primary")
        x, y, width, height = j.placed_extents(line)
        # From after its last character back over its first (under the method).
        j.drag((x + width - 2, y + height - 2), (x + 1, y + 2))
        j.middle_click(field)
        pasted("pasted with the middle button")
    with j.step("drag it out"):
        j.click(field)
        j.key("ctrl+a", "BackSpace")
        j.click(line)
        j.key("ctrl+a")
        x, y, width, _ = j.placed_extents(line)
        # Pressed on a character of its first line, which a drag takes along.
        j.drag((x + width // 2, y + 9), j.center(field), steps=8)
        pasted("dropped")
def quick_filters_detach(j):
    """The quick-filter popover opened with its button and dragged off by its
    title: it becomes a window of its own, which stays open while the user
    works in the session window, and whose controls still filter the list."""
    j.start_origin()
    window = j.start_vardun()
    with j.step("record a request"):
        j.through_proxy(j.origin_url("/api/users?step=first"))
        wait_for("the request in the list", lambda: listed_paths(j, window) == ["/api/users?step=first"])
    detached = detach_quick_filters(j, window)
    with j.step("select the request in the session window"):
        row = wait_for("the request's row", lambda: j.find(window, role="table cell", name=r"/api/users\?step=first"))[0]
        x, y, width, height = j.extents(row)
        j.click_at(x + width // 2, y + height // 2)
        wait_for("the row selected", lambda: any(
            j.is_selected(cell) for cell in j.find(window, role="table cell", name=r"/api/users\?step=first")))
        if not any(name == "Quick Filters" for _, name, _ in j.windows()):
            raise JourneyFailure("the detached quick filters closed when the session window was clicked")
    with j.step("show gRPC requests only from the detached window"):
        grpc = wait_for("the gRPC segment", lambda: j.find(detached, name="gRPC"))[0]
        x, y, width, height = j.extents(grpc)
        j.click_at(x + width // 2, y + height // 2)
        wait_for("no request listed", lambda: listed_paths(j, window) == [])


def detach_quick_filters(j, window):
    """Opens the quick-filter popover of the session window in front with its
    button and drags it off by its header: returns the panel it becomes."""
    with j.step("open the popover"):
        button = wait_for("the quick-filter button",
                          lambda: j.find(window, role="push button", name="Quick Filters"))[0]
        before = j._shown_x_windows()
        j.click(button)
        wait_for("the popover on the screen", lambda: j._shown_x_windows() - before)
    with j.step("drag it off by its header"):
        # A popup is not on the accessibility bus: it hangs from the button,
        # its header's background is just inside its top left corner.
        x, y, width, height = j.placed_extents(button)
        start = (x + 30, y + height + 14)
        j.press_and_drag(start, [(start[0] + 40 * step, start[1] + 25 * step) for step in range(1, 7)])
        return j.window("Quick Filters")


def tab_quick_filters(j):
    """A window of two tabs, the second's quick filters dragged off into a
    panel: the panel goes behind with its tab as the first is clicked and
    comes back with it; the first tab closed by its button, the group
    dissolves and the panel stays, above the second session's own window,
    and still filters that session's list; the second session's tab, in a
    window of two again, dragged off its bar with the mouse: the panel goes
    with it, above the torn-off window, filtering its list."""
    j.start_origin()
    j.start_vardun()
    with j.step("record a request in a new tab"):
        j.shortcut("File", "New Tab", "ctrl+t")
        window = j.front_window("Session 2")
        record_requests(j, window, "second")
    detach_quick_filters(j, window)

    def panel_shown():
        return any(name == "Quick Filters" for _, name, _ in j.windows())

    def panel_filters(window):
        detached = j.window("Quick Filters")
        for segment, paths in (("gRPC", []), ("HTTP", ["/api/users?step=second"])):
            button = wait_for(f"the {segment} segment", lambda: j.find(detached, name=segment))[0]
            x, y, width, height = j.extents(button)
            j.click_at(x + width // 2, y + height // 2)
            wait_for(f"{paths} listed", lambda: listed_paths(j, window) == paths)

    with j.step("the first tab in front: the panel goes behind with the second"):
        j.click(wait_for("the tab of Session 1", lambda: j.find(window, role="page tab", name="Session 1"))[0])
        window = j.front_window("Session 1")
        wait_for("the panel hidden", lambda: not panel_shown())
    with j.step("the second tab in front again: its panel comes back"):
        j.click(wait_for("the tab of Session 2", lambda: j.find(window, role="page tab", name="Session 2"))[0])
        window = j.front_window("Session 2")
        wait_for("the panel shown", panel_shown)
    with j.step("close the first tab by its button: the group dissolves"):
        tab = wait_for("the tab of Session 1", lambda: j.find(window, role="page tab", name="Session 1"))[0]
        x, y, width, height = j.placed_extents(tab)
        j.click_at(x + width - 14, y + height // 2)
        wait_for("the second session alone", lambda: session_windows(j) == ["Session 2"]
                 and not j.find(j.window("Session 2"), role="page tab"))
        window = j.front_window("Session 2")
    with j.step("the panel stays, above the second session's window"):
        wait_for("the panel shown", panel_shown)
        panel = wait_for("the panel's X window", lambda: j.x_window_named("Quick Filters"))
        own = j.x_window_named("Session 2")
        if j.transient_for(panel) != own:
            raise JourneyFailure(f"the panel stands over X window {j.transient_for(panel)}, not Session 2's {own}")
        wait_for("the panel above the window", lambda: j.stacking().index(panel) > j.stacking().index(own))
    with j.step("the panel filters the second session's list"):
        panel_filters(window)
    with j.step("a new tab beside it, the second session's tab in front again"):
        j.shortcut("File", "New Tab", "ctrl+t")
        window = j.front_window("Session 3")
        wait_for("the panel hidden", lambda: not panel_shown())
        j.click(wait_for("the tab of Session 2", lambda: j.find(window, role="page tab", name="Session 2"))[0])
        window = j.front_window("Session 2")
        wait_for("the panel shown", panel_shown)
    with j.step("drag the second session's tab off its bar: the panel goes with it"):
        tab = wait_for("the tab of Session 2", lambda: j.find(window, role="page tab", name="Session 2"))[0]
        x, y = j.center(tab)
        width, height = (int(size) for size in SCREEN_SIZE.split("x"))
        end = (width - 20, height - 15)
        j.drag_then((x, y), [(x + (end[0] - x) * step // 6, y + (end[1] - y) * step // 6) for step in range(1, 7)])
        window = j.front_window("Session 2")
        wait_for("the second session torn off", lambda: sorted(session_windows(j)) == ["Session 2", "Session 3"])
        wait_for("the panel shown", panel_shown)
        panel = wait_for("the panel's X window", lambda: j.x_window_named("Quick Filters"))
        own = j.x_window_named("Session 2")
        wait_for("the panel over the torn-off window", lambda: j.transient_for(panel) == own)
        wait_for("the panel above the window", lambda: j.stacking().index(panel) > j.stacking().index(own))
    with j.step("the panel still filters the second session's list"):
        panel_filters(window)


def show_response_tab(j, window, titles, title):
    """View > Response, its tab `title` clicked among the message tabs
    `titles`, under the flow's."""
    j.choose_with_pointer("View", "Response")
    tabs = wait_for("the message tabs", lambda: len(segmented_controls(j, window)) >= 2 and max(
        segmented_controls(j, window), key=lambda control: j.extents(control)[1]))
    click_titled_segment(j, tabs, titles, title)


def quick_preview_button(j, window):
    """View > Response, its Image tab clicked: the tab's Quick Preview button."""
    show_response_tab(j, window, MESSAGE_TABS, "Image")
    return wait_for("the Quick Preview button",
                    lambda: j.find(window, role="push button", name="Quick Preview"))[0]


def response_text_editor(j, window):
    """View > Response, its Text tab clicked for a JSON answer: the code
    editor showing the text, once it is drawn."""
    show_response_tab(j, window, JSON_MESSAGE_TABS, "Text")
    pane = wait_for("the answer's code editor", lambda: j.find(window, role="layered pane"))[-1]
    x, y, width, height = j.placed_extents(pane)
    wait_for("the editor drawn", lambda: j.shows_drawing(x + 4, y + 4, min(width - 8, 60), min(height - 8, 40)))
    return pane


def quick_preview_above(j):
    """An image's Quick Preview, opened with its button in the response's
    Image tab, stays above its session window as the user clicks the list
    there, and Space in the preview closes it."""
    j.start_origin()
    window = j.start_vardun()
    with j.step("select a recorded image"):
        j.through_proxy(j.origin_url("/image.png"))
        row = wait_for("the image's row", lambda: j.find(window, role="table cell", name=r"/image\.png"))[0]
        j.click(row)
        wait_for("the row selected", lambda: any(
            j.is_selected(cell) for cell in j.find(window, role="table cell", name=r"/image\.png")))
    with j.step("the response's Image tab"):
        button = quick_preview_button(j, window)
    with j.step("open the preview"):
        j.click(button)
        preview = j.front_window(r"image\.png")
        if preview.get_role_name() != "frame":
            raise JourneyFailure(f"a screen reader reads the preview as a {preview.get_role_name()}, not a window")
        shown = wait_for("the preview's X window", lambda: j.x_window_named(r"image\.png"))
        own = j.x_window_named("Session 1")
        if j.transient_for(shown) != own:
            raise JourneyFailure(f"the preview stands over X window {j.transient_for(shown)}, not Session 1's {own}")
    with j.step("a click in the list leaves it above"):
        # The session window is not in front: its row is where it was.
        x, y, width, height = j.extents(row)
        j.click_at(x + width // 2, y + height // 2)
        j.front_window("Session 1")
        wait_for("the preview above the window", lambda: j.stacking().index(shown) > j.stacking().index(own))
    with j.step("Space in the preview closes it"):
        x, y, width, height = j.extents(preview)
        j.click_at(x + width // 2, y + height // 2)
        j.front_window(r"image\.png")
        j.key("space")
        wait_for("the preview closed", lambda: not any(re.fullmatch(r"image\.png", name) for _, name, _ in j.windows()))


def quick_preview_follows(j):
    """An image's Quick Preview, open over the response's Image tab,
    follows the row the user clicks next: the preview of that flow's image,
    at that image's size, above the session window; a row without an image
    closes it."""
    j.start_origin()
    window = j.start_vardun()
    first, second, no_image = "/image-240x160.png", "/image-360x300.png", "/api/users"

    def row_of(path):
        return wait_for(f"the row of {path}",
                        lambda: j.find(window, role="table cell", name=re.escape(path)))[0]

    def click_row(path):
        row = row_of(path)
        x, y, width, height = j.extents(row)
        j.click_at(x + width // 2, y + height // 2)
        wait_for(f"the row of {path} selected", lambda: any(
            j.is_selected(cell) for cell in j.find(window, role="table cell", name=re.escape(path))))

    def previews():
        return [(name, node) for _, name, node in j.windows() if re.fullmatch(r"image-\d+x\d+\.png", name)]

    with j.step("record two images and a list"):
        for path in (first, second, no_image):
            j.through_proxy(j.origin_url(path))
            row_of(path)
        j.click(row_of(first))
        wait_for("the first image selected", lambda: any(
            j.is_selected(cell) for cell in j.find(window, role="table cell", name=re.escape(first))))
    with j.step("the first image's preview"):
        j.click(quick_preview_button(j, window))
        preview = j.front_window(r"image-240x160\.png")
        if j.extents(preview)[2:] != (240, 160):
            raise JourneyFailure(f"the preview is {j.extents(preview)[2:]}, not the image's 240x160")
        shown = wait_for("the preview's X window", lambda: j.x_window_named(r"image-240x160\.png"))
    with j.step("another image's row: its preview"):
        click_row(second)
        wait_for("the second image's preview at its size", lambda: [
            (name, j.extents(node)[2:]) for name, node in previews()] == [("image-360x300.png", (360, 300))])
        if j.x_window_named(r"image-360x300\.png") != shown:
            raise JourneyFailure("the preview was opened anew rather than following")
        own = j.x_window_named("Session 1")
        wait_for("the preview above the window", lambda: j.stacking().index(shown) > j.stacking().index(own))
    with j.step("a row without an image closes it"):
        click_row(no_image)
        wait_for("the preview closed", lambda: not previews())


def tab_full_screen(j):
    """A session window made full screen with the desktop's key stays so as
    tabs join it, by New Tab and by a HAR imported with sessions opening in
    tabs, and as the new tab closes again: the window covers the screen,
    its status bar on it."""
    har = os.path.join(j.work, "imported.har")
    with open(har, "w") as file:
        json.dump({"log": {"version": "1.2", "creator": {"name": "journeys", "version": "1"}, "entries": []}}, file)
    j.prepare_home({"sessionOpeningBehavior": "newTab"})
    j.start_vardun()

    def full_screen_with_status_bar(title):
        window = j.front_window(title)
        wait_for(f"{title} full screen", j.is_full_screen)
        count = wait_for("the status bar's count", lambda: j.find(window, role="label", name=r"[\d,]+ flows?"))[0]
        _, y, _, height = j.extents(count)
        if y + height > j.screen_size()[1]:
            raise JourneyFailure(f"the status bar ends at {y + height}, below the screen's bottom")

    with j.step("full screen by the desktop's key"):
        j.key(FULL_SCREEN_KEY)
        full_screen_with_status_bar("Session 1")
    with j.step("a new tab"):
        j.shortcut("File", "New Tab", "ctrl+t")
        full_screen_with_status_bar("Session 2")
    with j.step("the new tab closed"):
        j.key("ctrl+w")  # nothing to save: it closes at once
        full_screen_with_status_bar("Session 1")
    with j.step("a HAR imported into a tab"):
        panel = expect_window(j, lambda: j.shortcut("File", "Import HAR…", "ctrl+shift+o"), "Open")
        field = wait_for("the panel's file name", lambda: j.find(panel, role="text", name="File name:"))[0]
        j.click(field)
        j.type(har)
        j.key("Return")
        full_screen_with_status_bar("imported")


def tab_full_screen_frame(j):
    """A window of two tabs made full screen with the desktop's key, then its
    new tab closed: the window left is full screen, and leaving full screen
    brings back the frame it had, then and at the next start, from the frame
    it saved. A screen reader reads the window of two tabs as a window."""
    j.start_vardun()
    frame = place_front_window(j, "Session 1")
    with j.step("a new tab, read as a window"):
        j.shortcut("File", "New Tab", "ctrl+t")
        j.front_window("Session 2")
        roles = [role for role, name, _ in j.windows() if name == "Session 2"]
        if roles != ["frame"]:
            raise JourneyFailure(f"a screen reader reads the window of two tabs as {roles}, not a window")
    with j.step("full screen by the desktop's key"):
        j.key(FULL_SCREEN_KEY)
        wait_for("Session 2 full screen", j.is_full_screen)
    with j.step("the new tab closed"):
        j.key("ctrl+w")  # nothing to save: it closes at once
        j.front_window("Session 1")
        wait_for("Session 1 full screen", j.is_full_screen)
    with j.step("full screen left"):
        j.key(FULL_SCREEN_KEY)
        back_to_frame(j, frame, "FULLSCREEN")
    kept_through_a_restart(j, frame, "full screen", lambda: j.key(FULL_SCREEN_KEY), j.is_full_screen,
                           (False, True), "FULLSCREEN")


def tab_maximized(j):
    """A session window maximized with a double click on its title bar stays
    so as a new tab joins it and as that tab closes, and comes back to the
    frame it had as it is restored: then, and at the next start, from the
    frame it saved."""
    j.start_vardun()
    frame = place_front_window(j, "Session 1")

    def maximized():
        return {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= j.front_window_state()

    with j.step("maximized by its title bar"):
        j.double_click_title_bar()
        wait_for("Session 1 maximized", maximized)
    with j.step("a new tab"):
        j.shortcut("File", "New Tab", "ctrl+t")
        j.front_window("Session 2")
        wait_for("the window of two tabs maximized", maximized)
    with j.step("the new tab closed"):
        j.key("ctrl+w")
        j.front_window("Session 1")
        wait_for("Session 1 maximized", maximized)
    with j.step("restored by its title bar"):
        j.double_click_title_bar()
        back_to_frame(j, frame, "MAXIMIZED_VERT")
    kept_through_a_restart(j, frame, "maximized", j.double_click_title_bar, maximized, (True, False),
                           "MAXIMIZED_VERT")


def tab_state_quit_at_once(j):
    """A window of two tabs maximized with a double click on its title bar,
    or made full screen with the desktop's key, and Vardun quit with Ctrl+Q
    at once, before a frame saved a moment after the change is due: the
    saved frame is the one the window comes back to, with the state it has
    as Vardun quits, and the next start opens it so. The same where it left
    full screen again after a pause (a state left is not kept), where its
    new tab closed with Ctrl+W and left it alone, and where its own tab
    closed with Ctrl+W while the other stayed."""
    j.start_vardun()
    frame = place_front_window(j, "Session 1")

    def maximized():
        return {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= j.front_window_state()

    # How each state is entered and left, told, saved (maximized, full
    # screen) and named by the window manager.
    states = {
        "maximized": (j.double_click_title_bar, maximized, (True, False), "MAXIMIZED_VERT"),
        "full screen": (lambda: j.key(FULL_SCREEN_KEY), j.is_full_screen, (False, True), "FULLSCREEN"),
    }
    # (the state, what follows it before Ctrl+Q)
    rounds = [
        ("maximized", "nothing"),
        ("full screen", "nothing"),
        ("full screen", "the state left after a pause"),
        ("maximized", "the new tab closed"),
        ("maximized", "the window's own tab closed"),
    ]
    for state, then in rounds:
        toggle, is_in_state, saved_flags, state_atom = states[state]
        with j.step(f"{state}, {then}: a window of two tabs"):
            j.shortcut("File", "New Tab", "ctrl+t")
            j.front_window("Session 2")
            if then == "the window's own tab closed":
                j.key("ctrl+Prior")  # Window > Show Previous Tab
                j.front_window("Session 1")
        with j.step(f"{state}, {then}: the state, then Ctrl+Q at once"):
            toggle()
            wait_for(f"the window of two tabs {state}", is_in_state)
            if then == "the state left after a pause":
                wait_for(f"the frame saved {state}", lambda: saved_frame(j, "SessionWindow")[1:] == saved_flags)
                toggle()
                back_to_frame(j, frame, state_atom)
                saved_flags = (False, False)
            elif then == "the new tab closed":
                j.key("ctrl+w")
                j.front_window("Session 1")
                wait_for(f"Session 1 alone {state}", is_in_state)
            elif then == "the window's own tab closed":
                j.key("ctrl+w")
                j.front_window("Session 2")
            j.key("ctrl+q")
            j.wait_for_vardun_to_end()
            saved = saved_frame(j, "SessionWindow")
            if saved != (frame, *saved_flags):
                raise JourneyFailure(f"the saved frame is {saved}, not {(frame, *saved_flags)}")
        with j.step(f"{state}, {then}: the next start"):
            j.start_vardun()
            if saved_flags == (False, False):
                back_to_frame(j, frame, state_atom)
                continue
            wait_for(f"Session 1 {state}", is_in_state)
            toggle()
            back_to_frame(j, frame, state_atom)


def kept_through_a_restart(j, frame, state, toggle, is_in_state, saved_flags, state_atom):
    """Session 1 put in `state` again with `toggle` and Vardun quit: the saved
    frame is `frame` with the state's flags (maximized, full screen), the
    next start opens it so, and leaving the state brings `frame` back."""
    with j.step(f"{state} again, then quit"):
        toggle()
        wait_for(f"Session 1 {state}", is_in_state)
        j.key("ctrl+q")
        j.wait_for_vardun_to_end()
        saved = saved_frame(j, "SessionWindow")
        if saved != (frame, *saved_flags):
            raise JourneyFailure(f"the saved frame is {saved}, not {frame} {state}")
    with j.step("the next start"):
        j.start_vardun()
        wait_for(f"Session 1 {state}", is_in_state)
        toggle()
        back_to_frame(j, frame, state_atom)


def place_front_window(j, title):
    """Leaves the window in front smaller than the screen, away from its
    corner; answers its inside (x, y, width, height) once Vardun has it."""
    with j.step("the window where the user leaves it"):
        j.size_front_window(960, 560)
        j.move_front_window(70, 60)
        window = j.front_window(title)
        wait_for("the window's new size", lambda: j._active_window()[1][2:] == (960, 560))
        # Where Vardun reports it too, so that what it keeps is this frame.
        j.wait_until_in_front(window)
        return j._active_window()[1]


def back_to_frame(j, frame, state):
    """Waits until the window in front has left the window manager's `state`
    and stands in `frame` again."""
    seen = {}

    def back():
        seen.update(state=j.front_window_state(), frame=j._active_window())
        return state not in seen["state"] and seen["frame"] is not None and seen["frame"][1] == frame

    try:
        wait_for(f"the window back in {frame}", back)
    except JourneyFailure as failure:
        raise JourneyFailure(f"{failure}: it is {seen.get('frame')}, {sorted(seen.get('state', ()))}") from None


def saved_frame(j, name):
    """What the frame saved under `name` comes back to: the window's inside
    (x, y, width, height) out of the states that fill the screen, and
    whether it is saved maximized and full screen (QWidget::saveGeometry)."""
    stored = json.loads(j.read_home_file(".config/vardun/preferences.json")).get("Window Frame " + name)
    if not stored:
        raise JourneyFailure(f"no frame saved as {name!r}")
    data = base64.b64decode(stored)
    if struct.unpack(">I", data[:4])[0] != 0x1D9D0CB:
        raise JourneyFailure(f"the frame saved as {name!r} is not a saved geometry")
    # After the frame: the normal geometry (left, top, right, bottom), the
    # screen's number, then the flags.
    left, top, right, bottom = struct.unpack(">4i", data[24:40])
    maximized, full_screen = struct.unpack(">BB", data[44:46])
    return (left, top, right - left + 1, bottom - top + 1), bool(maximized), bool(full_screen)


def host_field_drawn(j):
    """The sidebar's host filter field is drawn where its window's growing
    moved it: under its middle is its capsule, not the sidebar behind it."""
    window = j.start_vardun()
    field = wait_for("the host filter field", lambda: [
        node for node in j.find(window, role="text") if node.get_description() == "Filter Hosts"])[0]
    before = j.placed_extents(field)
    with j.step("grow the window"):
        j.grow_front_window(40)
        x, y, width, height = wait_for("the field moved down", lambda: (
            j.extents(field)[1] > before[1] and j.extents(field)))
    with j.step("the field drawn where it went"):
        middle = y + height // 2
        # Right of the placeholder, left of where the clear button shows;
        # and just left of the field, the sidebar.
        wait_for("the capsule under the field's middle",
                 lambda: j.pixel(x + width - 30, middle) != j.pixel(x - 3, middle))


def editor_keeps_window_place(j):
    """The rules window, moved by its user, stays where it stands as its
    code editor first shows, and stays the same window: a window made anew
    for the editor is placed anew by the window manager."""
    write_rules(j, "before")
    j.start_vardun()
    j.shortcut("Proxy", "Rules…", RULES_WINDOW_KEY)
    rules = j.front_window("Rules")
    with j.step("move the rules window"):
        place = moved_by_user(j, rules)
        shown = j.front_window_id()
    with j.step("choose a rule"):
        rule_set = wait_for("the rule set in the sidebar", lambda: j.find(rules, role="table cell", name="Headers"))
        j.click(rule_set[0])
        wait_for("the rule set chosen", lambda: j.is_selected(rule_set[0]))
        j.key("Right", "Down")
        rules = j.front_window("Tag.toml")
        pane = wait_for("the editor", lambda: j.find(rules, role="layered pane"))[0]
        x, y, width, _ = j.placed_extents(pane)
        wait_for("the rule's text in the editor", lambda: j.shows_drawing(x + 40, y + 4, width - 80, 100))
    with j.step("the window where it stood"):
        moved = j.window_place(rules)
        if moved != place:
            raise JourneyFailure(f"the rules window went from {place} to {moved} as its editor showed")
        if j.front_window_id() != shown:
            raise JourneyFailure("the rules window was made anew as its editor showed")


def moved_by_user(j, window):
    """Moves the window in front away from where the window manager put it
    (where it would put it again); its new place."""
    placed = j.window_place(window)
    j.move_front_window(placed[0] + 60, placed[1] + 50)
    wait_for("the window moved", lambda: j.window_place(window) != placed)
    return j.window_place(window)


def rules_edit_paste(j):
    """Text copied in another program, pasted over the rule's value with Edit >
    Paste picked from the menu bar with the pointer: the rule holds it, saves
    with it, and the proxy applies it."""
    j.start_origin()
    write_rules(j, "before")
    j.start_vardun()
    with j.step("the rule applies"):
        header_becomes(j, "before")
    with j.step("paste over the rule's value from the Edit menu"):
        rules = open_rule(j)
        type_over_value(j, rules, len("before"), "")
        j.put_on_clipboard("pasted")
        j.choose_with_pointer("Edit", "Paste")
        wait_for("the Save button of an edited rule", lambda: save_button_shows(j, rules))
    with j.step("save the rule"):
        j.shortcut("File", "Save…", "ctrl+s")
        wait_for("the pasted text in the rule file",
                 lambda: j.read_home_file(".vardun/rules/" + RULE) == RULE_TEXT % "pasted")
    with j.step("the pasted rule applies"):
        header_becomes(j, "pasted")


def composer_menu_paste(j):
    """A curl command copied in another program, pasted into a new composer's
    URL field with Edit > Paste reached along the menu bar with the keys: the
    composer takes the command's method, URL and headers, and sends them. One
    selected in another program and middle-clicked into the field likewise.
    A header value pasted with line breaks shows them as markers, and
    selected with the keys it leaves through X's selection with the breaks."""
    j.start_origin()
    j.start_vardun()
    with j.step("open a composer"):
        j.choose("File", "New Request…")
        composer = j.front_window("Composer")
        field = wait_for("the URL field", lambda: j.find(composer, role="text", name="URL"))[0]
        j.click(field)
    pasted = j.origin_url("/echo")
    with j.step("paste a curl command from the Edit menu"):
        j.put_on_clipboard(f"curl -X POST '{pasted}' -H 'X-Journey: pasted'")
        j.choose_with_keys("Edit", "Paste")
        wait_for("the command's URL in the request line", lambda: j.text_of(field) == pasted)
    with j.step("send the pasted command"):
        sent_matches(j, composer, "/echo", "POST", "pasted")
    selected = j.origin_url("/api/users")
    with j.step("middle-click a selected curl command"):
        j.put_on_clipboard(f"curl '{selected}' -H 'X-Journey: selected'", selection="primary")
        j.middle_click(field)
        wait_for("the selected command's URL in the request line", lambda: j.text_of(field) == selected)
    with j.step("send the middle-clicked command"):
        sent_matches(j, composer, "/api/users", "GET", "selected")
    with j.step("a header value's line breaks leave through X's selection"):
        pick_segment(j, composer, "the editor's tabs", EDITOR_TABS, "Headers")
        value = wait_for("the X-Journey value", lambda: [
            field for field in j.find(composer, role="text") if j.text_of(field) == "selected"])[0]
        j.click(value)
        j.key("ctrl+a")
        j.put_on_clipboard("two\r\nlines")
        j.key("ctrl+v")
        wait_for("the pasted value, its breaks shown as markers", lambda: j.text_of(value) == "two\u21b5\u23celines")
        j.key("End", "shift+Home")  # selected with the keys: X's selection takes it
        wait_for("the value with its line breaks in X's selection",
                 lambda: j.clipboard_text("primary") == "two\r\nlines")


def sent_matches(j, composer, target, method, header):
    """Send pressed: the origin receives the method and X-Journey field the command had."""
    j.click(j.find(composer, role="push button", name="Send")[0])
    sent = wait_for(f"{target} at the origin",
                    lambda: [entry for entry in j.origin_received() if entry["target"] == target])
    fields = [value for name, value in sent[0]["fields"] if name.lower() == "x-journey"]
    if sent[0]["method"] != method or fields != [header]:
        raise JourneyFailure(f"the origin received {sent[0]['method']} with X-Journey {fields}, "
                             f"not {method} with {header!r}: the command was not imported")


COMPOSED_BODY = '{"name": "Ada", "role": "admin"}'


def composer_send(j):
    """File > New Request… with the pointer, a POST with a JSON body written on
    the Body tab, Ctrl+Return in the URL field: the origin receives that
    method, path and body."""
    j.start_origin()
    j.start_vardun()
    url = j.origin_url("/echo?from=composer")
    with j.step("write the request"):
        j.choose("File", "New Request…")
        composer = j.front_window("Composer")
        field = wait_for("the URL field", lambda: j.find(composer, role="text", name="URL"))[0]
        j.click(field)
        j.type(url)
        wait_for("the URL in the request line", lambda: j.text_of(field) == url)
        pick_method(j, composer, "POST")
    with j.step("write a JSON body"):
        pick_segment(j, composer, "the editor's tabs", EDITOR_TABS, "Body")
        wait_for("the body's kinds", lambda: len(segmented_controls(j, composer)) == 2)
        pick_segment(j, composer, "the body's kinds", BODY_KINDS, "Text", which=-1)
        # The picker is named by the format it shows.
        picker = wait_for("the text format picker", lambda: j.find(composer, role="combo box", name="Raw"))[0]
        j.open_menu(lambda: j.click(picker), "the text formats")
        j.key("Down", "Return")  # Raw, JSON, XML
        wait_for("JSON in the picker", lambda: j.find(composer, role="combo box", name="JSON"))
        type_in_editor(j, composer, COMPOSED_BODY)
    with j.step("send"):
        # In the body's editor the keys add a line: the URL field sends.
        j.click(field)
        j.key("ctrl+Return")
        sent = wait_for("the request at the origin", lambda: [
            entry for entry in j.origin_received() if entry["target"] == "/echo?from=composer"])
        if len(sent) != 1 or sent[0]["method"] != "POST" or sent[0]["body"] != COMPOSED_BODY.encode():
            raise JourneyFailure(f"the origin received {sent}, not one POST of {COMPOSED_BODY!r}")


def composer_gzip_upload(j):
    """A gzip-coded binary upload recorded through the proxy, Edit in Composer
    on its row, sent again: the origin never gets Content-Encoding: gzip over
    bytes that are not gzip, and the bytes it decodes are the upload's."""
    j.start_origin()
    window = j.start_vardun()
    plain = bytes(range(256)) * 8
    upload = os.path.join(j.work, "upload.gz")
    with open(upload, "wb") as file:
        file.write(gzip.compress(plain))
    target = "/echo"  # no query: the composer would take it apart into URL Params
    with j.step("upload through the proxy"):
        status = j.through_proxy(j.origin_url(target), upload=upload,
                                 fields=("Content-Encoding: gzip", "Content-Type: application/octet-stream"))[0]
        if status != 200:
            raise JourneyFailure(f"the origin answered the upload {status}")
        row = wait_for("the upload in the list", lambda: j.find(window, role="table cell", name=re.escape(target)))
    with j.step("edit in composer"):
        j.open_menu(lambda: j.right_click(row[0]), "the request's menu")
        j.key("Up", "Up", "Up", "Return")  # from the end: Delete, Star, Edit in Composer…
        composer = j.front_window("Composer")
        wait_for("the upload's URL in the composer", lambda: [
            field for field in j.find(composer, role="text", name="URL") if j.text_of(field) == j.origin_url(target)])
    with j.step("send"):
        j.click(j.find(composer, role="push button", name="Send")[0])
        sent = wait_for("the request at the origin again",
                        lambda: [entry for entry in j.origin_received() if entry["target"] == target][1:])[0]
        codings = [value.strip().lower() for name, value in sent["fields"] if name.lower() == "content-encoding"]
        if codings not in ([], ["gzip"]):
            raise JourneyFailure(f"the draft was sent with Content-Encoding {codings}")
        body = sent["body"]
        print(f"   sent {len(body)} bytes, Content-Encoding {codings or 'none'}", flush=True)
        if codings == ["gzip"]:
            try:
                body = gzip.decompress(body)
            except (OSError, EOFError) as error:
                raise JourneyFailure(f"the draft sent Content-Encoding: gzip over bytes that are not gzip ({error})")
        if body != plain:
            raise JourneyFailure(f"the origin decodes {len(body)} bytes, not the {len(plain)} uploaded")


# --- steps the journeys share -------------------------------------------------

# The composer's segmented controls, left to right, in equal parts.
EDITOR_TABS = ("URL Params", "Headers", "Body", "Options")
# A response's tabs for an image, and for JSON.
MESSAGE_TABS = ("Headers", "|", "Image", "Text", "Hex")
JSON_MESSAGE_TABS = ("Headers", "|", "JSON", "Text", "Hex")
BODY_KINDS = ("None", "Form", "Text", "Hex", "File")
METHODS = ("GET", "QUERY", "POST", "PUT", "HEAD", "PATCH", "DELETE", "OPTIONS")


def pkcs12_import(j):
    """Settings > Certificates > Import > PKCS#12…: a file name typed in the
    panel brings up its completion list; the password field is reached from
    there by a click, and for a second archive by Tab, and the password typed
    there: each archive's CA becomes Vardun's."""
    archives = [("g2-import.p12", "Journey Click CA", "imppass", "click"),
                ("g3-import.p12", "Journey Tab CA", "tabpass", "Tab")]
    for name, subject, password, _ in archives:
        make_pkcs12(j, name, subject, password)
    j.start_vardun()
    with j.step("open the Certificates settings"):
        settings = expect_window(j, lambda: j.shortcut("File", "Settings…", "ctrl+comma"), "General")
        j.click(wait_for("the Certificates pane's button",
                         lambda: j.find(settings, role="check box", name="Certificates"))[0])
        settings = j.front_window("Certificates")
    for name, subject, password, move in archives:
        with j.step(f"import {name}, moving to the password by {move}"):
            import_button = wait_for("Import", lambda: j.find(settings, role="push button", name="Import"))[0]
            j.open_menu(lambda: j.click(import_button), "the Import menu")
            j.key("Down", "Down", "Return")  # PEM…, PKCS#12…
            panel = j.front_window("Open")
            j.open_menu(lambda: j.type(name), "the file name's completion list")
            if move == "Tab":
                j.key("Tab")
            else:
                field = wait_for("the password field", lambda: j.find(panel, role="password text"))[0]
                j.click(field)
                # As a person looks before typing: keys already on their way
                # when the click moved the focus would go to the name.
                wait_for("the password field's focus",
                         lambda: field.get_state_set().contains(j.atspi.StateType.FOCUSED))
            j.type(password)
            j.key("Return")
            wait_for(f"{subject} in the Certificates pane",
                     lambda: j.find(settings, role="label", name=re.escape(subject)) or imported_wrongly(j, name))
            stored = j.home_path(".local/share/Vardun/CA/ostra_ca_cert.pem")
            with open(stored) as file:
                if subject not in certificate_subject(file.read()):
                    raise JourneyFailure(f"{stored} does not hold {subject}")


def make_pkcs12(j, name, subject, password):
    """A CA's certificate and key in a PKCS#12 archive in the home folder, made with openssl."""
    folder = os.path.join(j.work, name + ".pair")
    os.makedirs(folder)
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    for command in (["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj",
                     f"/CN={subject}", "-addext", "basicConstraints=critical,CA:TRUE", "-keyout", key, "-out", cert],
                    ["openssl", "pkcs12", "-export", "-in", cert, "-inkey", key, "-passout", f"pass:{password}",
                     "-out", j.home_path(name)]):
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            raise JourneyFailure(f"{' '.join(command)}: {result.stderr.strip()}")


def certificate_subject(pem):
    return subprocess.run(["openssl", "x509", "-noout", "-subject"], input=pem, capture_output=True,
                          text=True).stdout


def imported_wrongly(j, name):
    """Fails with the alert Vardun shows instead of importing (the password in the file name, say)."""
    for role, _, node in j.windows():
        if role == "alert":
            raise JourneyFailure(f"importing {name}, Vardun said {' / '.join(j.texts(node))!r}")
    return None


def pick_method(j, composer, method):
    button = wait_for("the HTTP Method button", lambda: j.find(composer, role="push button", name="HTTP Method"))[0]
    j.open_menu(lambda: j.click(button), "the methods")
    j.key(*["Down"] * (METHODS.index(method) + 1), "Return")


def pick_segment(j, composer, what, titles, title, which=0):
    """A click on a segment of the composer's segmented controls, which=0 the
    first, -1 the last (the accessibility bus sees a control as an empty
    filler of a button's height, not its segments)."""
    control = wait_for(what, lambda: segmented_controls(j, composer))[which]
    x, y, width, height = j.placed_extents(control)
    j.click_at(x + width * (2 * titles.index(title) + 1) // (2 * len(titles)), y + height // 2)


def click_titled_segment(j, control, titles, title):
    """A click on a segment of a control whose segments are as wide as their
    titles (a separator's is narrow), with the same room beside each: the
    accessibility bus sees no segments, the place is told from the titles."""
    x, y, width, height = j.placed_extents(control)
    widths = [len(each) + 3 for each in titles]
    before = sum(widths[:titles.index(title)])
    j.click_at(x + width * (2 * before + widths[titles.index(title)]) // (2 * sum(widths)), y + height // 2)


def segmented_controls(j, window):
    controls = []
    for node in j.find(window, role="filler"):
        with unless_gone():
            _, _, width, height = j.extents(node)
            if node.get_child_count() == 0 and 20 <= height <= 32 and width >= 150:
                controls.append(node)
    return controls


def type_in_editor(j, window, text):
    pane = wait_for("the body's editor", lambda: j.find(window, role="layered pane"))[-1]
    x, y, width, height = j.placed_extents(pane)
    wait_for("the editor drawn", lambda: j.shows_drawing(x + 4, y + 4, min(width - 8, 60), min(height - 8, 40)))
    j.click_at(x + width // 2, y + height // 2)
    j.type(text)


def sidebar_rows(j, window):
    """The sidebar's rows on the screen, top to bottom: (title, cell)."""
    group = j.find(window, role="table cell", name="Hosts")
    rows = []
    with unless_gone():  # the rows made anew meanwhile (a batch of traffic reloads them)
        outline = group[0].get_parent() if group else None
        rows = [(cell.get_name(), cell) for cell in j.find(outline, role="table cell")]
    return rows


def sidebar_hosts(j, window):
    """The titles of the rows under Hosts, the sidebar's last group."""
    titles = [title for title, _ in sidebar_rows(j, window)]
    return titles[titles.index("Hosts") + 1:] if "Hosts" in titles else []


def sidebar_host_row(j, window, host):
    rows = sidebar_rows(j, window)
    titles = [title for title, _ in rows]
    for title, cell in rows[titles.index("Hosts") + 1:]:
        if title == host:
            return cell
    raise JourneyFailure(f"no row {host!r} under Hosts: {titles}")


def gnome_proxy(j):
    """The keys of USERS_GNOME_PROXY as GNOME's settings hold them now."""
    found = {}
    for line in j.gsettings("list-recursively", "org.gnome.system.proxy").splitlines():
        schema, key, value = line.split(" ", 2)
        child = schema.removeprefix("org.gnome.system.proxy").lstrip(".")
        name = f"{child} {key}" if child else key
        if name in USERS_GNOME_PROXY:
            found[name] = value
    return found


def write_rules(j, value):
    """A profile with one rule that sets a response field."""
    j.write_home_file(".vardun/rules/state.toml", '[profile]\nactive = "Journeys"\n')
    j.write_home_file(".vardun/rules/Journeys/state.toml", "")
    j.write_home_file(".vardun/rules/" + RULE, RULE_TEXT % value)


MENU_TITLES = ["File", "Edit", "View", "Session", "Proxy", "Window", "Help"]


def menus_read_whole(j, window):
    """Fails unless the window's menu bar tells every menu's title, each
    with items that have names, as a screen reader reads them."""
    bars = wait_for("the menu bar", lambda: j.find(window, role="menu bar"))
    titles = [node for node in j.find(bars[0], role="menu item", hidden=True)
              if node.get_parent() is not None and node.get_parent().get_role_name() == "menu bar"]
    names = [node.get_name() for node in titles]
    if names != MENU_TITLES:
        raise JourneyFailure(f"the menu bar reads {names}, not {MENU_TITLES}")
    for title in titles:
        items = [node.get_name() for node in j.find(title, role="menu item", hidden=True) if node is not title]
        if not items or not all(items):
            raise JourneyFailure(f"the {title.get_name()} menu reads {items}")


def button_of(j, window, name):
    return wait_for(f"the {name} button", lambda: j.find(window, role="push button", name=name))[0]


def record_requests(j, window, *steps):
    """Sends /api/users?step=STEP for each of `steps` through the proxy and
    waits for the window's list to show them, and them alone."""
    paths = [f"/api/users?step={step}" for step in steps]
    for path in paths:
        j.through_proxy(j.origin_url(path))
    wait_for(f"{paths} in the list", lambda: listed_paths(j, window) == paths)


def two_tabs_recording(j, window, first, second):
    """The tab journeys' start: the requests of `first` (their steps)
    recorded in the first session's `window`, then a new tab, Session 2,
    recording those of `second`; returns Session 2's window, in front."""
    counted = {0: "no request", 1: "a request", 2: "two requests"}
    with j.step(f"record {counted[len(first)]} in the first session"):
        record_requests(j, window, *first)
    with j.step(f"record {counted[len(second)]} in a new tab"):
        j.shortcut("File", "New Tab", "ctrl+t")
        window = j.front_window("Session 2")
        record_requests(j, window, *second)
    return window


def listed_paths(j, window):
    """The paths in the session window's flow list, top to bottom; None when
    the window shows no list (it is gone, or behind another tab): an empty
    list is one that shows and lists nothing."""
    if not j.vardun_is_running():
        raise JourneyFailure(f"Vardun ended (status {j.app.returncode}) while its list was read")
    lists = [table for table in j.find(window, role="table") if j.find(table, role="table column header", name="Path")]
    if not lists:
        return None
    return [cell.get_name() for cell in j.find(lists[0], role="table cell", name=r"/api/users\?step=\w+")]


def list_has_focus(j, window):
    """Whether the session window's flow list has the keyboard focus."""
    focused = j.atspi.StateType.FOCUSED
    return any(table.get_state_set().contains(focused) for table in j.find(window, role="table")
               if j.find(table, role="table column header", name="Path"))


def archived_paths(path):
    """The request paths a saved session archive holds, in its order."""
    with contextlib.closing(sqlite3.connect(f"file:{path}?mode=ro", uri=True)) as archive:
        urls = archive.execute("SELECT url FROM messages WHERE kind = 0 ORDER BY flow").fetchall()
    parts = [urllib.parse.urlsplit(url) for (url,) in urls]
    return [part.path + ("?" + part.query if part.query else "") for part in parts]


def header_becomes(j, value):
    def seen():
        return j.through_proxy(j.origin_url("/api/users"))[1].get("x-journey")
    try:
        wait_for(f"X-Journey: {value} through the proxy", lambda: seen() == value, interval=0.5)
    except JourneyFailure as failure:
        raise JourneyFailure(f"{failure} (it says {seen()!r})") from None


def open_rule(j):
    """The rules window by its key, on the rule chosen in its sidebar, once the editor shows it."""
    j.shortcut("Proxy", "Rules…", RULES_WINDOW_KEY)
    rules = j.front_window("Rules")
    rule_set = wait_for("the rule set in the sidebar", lambda: j.find(rules, role="table cell", name="Headers"))
    j.click(rule_set[0])
    # The keys move on from the row the click chose: from none they choose the first.
    wait_for("the rule set chosen", lambda: j.is_selected(rule_set[0]))
    j.key("Right", "Down")  # open the set, go to its rule
    rules = j.front_window("Tag.toml")
    pane = wait_for("the editor", lambda: j.find(rules, role="layered pane"))[0]
    x, y, width, _ = j.placed_extents(pane)
    wait_for("the rule's text in the editor", lambda: j.shows_drawing(x + 40, y + 4, width - 80, 100))
    return rules


def type_over_value(j, rules, erased, new):
    """Erases `erased` characters before the value's closing quote at the
    end of the rule's text and types `new` there."""
    x, y, width, height = j.placed_extents(j.find(rules, role="layered pane")[0])
    j.click_at(x + width // 2, y + height * 2 // 3)  # below the text: the caret goes to its end
    j.key("ctrl+End", "Left", "Left", "Left", *["BackSpace"] * erased)
    if new:
        j.type(new)


def edit_rule_value(j, rules, old, new):
    """Types over the value at the end of the rule's text."""
    type_over_value(j, rules, len(old), new)
    wait_for("the Save button of an edited rule", lambda: save_button_shows(j, rules))


def har_urls(path):
    """The request URLs an exported HAR file holds, in its order."""
    with open(path) as file:
        return [entry["request"]["url"] for entry in json.load(file)["log"]["entries"]]


def stands_over(j, question):
    """The title of the window a question stands over (its transient parent)."""
    found = re.search(r"window id # (0x[0-9a-f]+)",
                      subprocess.run(["xprop", "-id", str(question.window), "WM_TRANSIENT_FOR"], env=j.env,
                                     capture_output=True, text=True, timeout=20).stdout)
    if not found:
        return None
    return subprocess.run(["xdotool", "getwindowname", str(int(found.group(1), 16))], env=j.env,
                          capture_output=True, text=True, timeout=20).stdout.strip()


def session_windows(j):
    return [name for _, name, _ in j.windows() if re.fullmatch(r"Session \d+\*?", name)]


def is_open(j, name):
    """Whether the session is open: as a window of its own, or as a tab of one."""
    return name in session_windows(j) or any(j.find(node, role="page tab", name=re.escape(name))
                                             for _, _, node in j.windows())


def save_button_shows(j, rules):
    return bool(j.find(rules, role="push button", name="Save"))


def save_through_panel(j, open_panel, name, scope=None, expect_scope=None, expect_name=None):
    """Opens the save panel, picks the accessory's scope (or checks the one it
    offers, and the name it proposes), types a full path and presses Return."""
    path = os.path.join(j.work, name)
    panel = expect_window(j, open_panel, "Save As")
    if expect_name:
        field = wait_for("the panel's file name", lambda: j.find(panel, role="text", name="File name:"))[0]
        proposed = wait_for("the proposed name", lambda: j.text_of(field))
        if not proposed.startswith(expect_name):
            raise JourneyFailure(f"the save panel proposes {proposed!r}, not {expect_name!r}")
    if expect_scope:
        offered = [name for name in (picker.get_name() for picker in j.find(panel, role="combo box"))
                   if name in ("All", "Filtered", "Selected")]
        if offered != [expect_scope]:
            raise JourneyFailure(f"the save panel offers {offered} requests, not {expect_scope}")
    if scope:
        picker = wait_for("the Requests picker", lambda: j.find(panel, role="combo box", name="All"))[0]
        j.click(picker)
        # Keys pressed before a busy program opened the list would move the
        # closed picker and then press the panel's Save.
        item = wait_for("the Requests picker's list", lambda: j.find(picker, role="list item", name=scope))[0]
        j.click(item)
        wait_for(f"{scope} in the Requests picker", lambda: j.find(panel, role="combo box", name=scope))
        j.click(j.find(panel, role="text", name="File name:")[0])
    j.key("ctrl+a")
    j.type(path)
    j.key("Return")
    wait_for(f"{name} on disk", lambda: os.path.exists(path))
    return path


def expect_window(j, action, title):
    action()
    try:
        return j.front_window(title)
    except JourneyFailure as failure:
        raise JourneyFailure(f"{failure}: nothing opened it") from None


JOURNEYS = {
    "recording": recording,
    "rule-edit": rule_edit,
    "rule-broken": rule_broken,
    "rule-save-at-once": rule_save_at_once,
    "quit-rules": quit_rules,
    "quit-composer": quit_composer,
    "quit-partial-save": quit_partial_save,
    "system-proxy-restore": system_proxy_restore,
    "system-proxy-user-change": system_proxy_user_change,
    "sidebar-pin-copy": sidebar_pin_copy,
    "quick-filters-detach": quick_filters_detach,
    "process-name": process_name,
    "request-line-copy": request_line_copy,
    "flow-copy-alternates": flow_copy_alternates,
    "composer-send": composer_send,
    "composer-gzip-upload": composer_gzip_upload,
    "tab-close": tab_close,
    "tab-export-har": tab_export_har,
    "har-round-trip": har_round_trip,
    "header-text": header_text,
    "tab-focus": tab_focus,
    "custom-column-delete": custom_column_delete,
    "tab-keys": tab_keys,
    "tab-drag": tab_drag,
    "tab-tear-off": tab_tear_off,
    "tab-window-close": tab_window_close,
    "tab-quit": tab_quit,
    "tab-quick-filters": tab_quick_filters,
    "tab-full-screen": tab_full_screen,
    "tab-full-screen-frame": tab_full_screen_frame,
    "tab-maximized": tab_maximized,
    "tab-state-quit-at-once": tab_state_quit_at_once,
    "quick-preview-above": quick_preview_above,
    "quick-preview-follows": quick_preview_follows,
    "archive-open-recent": archive_open_recent,
    "files-by-content": files_by_content,
    "pkcs12-import": pkcs12_import,
    "window-places": window_places,
    "filter-editor-keys": filter_editor_keys,
    "rules-edit-paste": rules_edit_paste,
    "composer-menu-paste": composer_menu_paste,
    "host-field-drawn": host_field_drawn,
    "editor-keeps-window-place": editor_keeps_window_place,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vardun", required=True, help="the built program")
    parser.add_argument("--build-dir", required=True, help="failures go to BUILD_DIR/journeys/failures")
    parser.add_argument("--open-menus-first", action="store_true")
    parser.add_argument("--helper", help="the built vardun-helper, for the journeys that need it")
    parser.add_argument("--continue-late-editor", action="store_true",
                        help="answer Continue when the code editor's page is late, rather than fail")
    parser.add_argument("--expect-failure", metavar="TEXT",
                        help="pass only by failing with TEXT in the failure's \"at 'STEP': WHY\", "
                             "Vardun then ending as at a journey's end (the harness's own check)")
    parser.add_argument("journey", choices=sorted(JOURNEYS))
    options = parser.parse_args()
    started = time.monotonic()
    helper = options.helper and os.path.abspath(options.helper)
    journey = Journey(options.journey, os.path.abspath(options.vardun), os.path.abspath(options.build_dir),
                      options.open_menus_first, helper, options.continue_late_editor, options.expect_failure)
    try:
        with journey:
            JOURNEYS[options.journey](journey)
    except BaseException:
        # A Vardun that crashed ends the journey by its signal, however
        # the journey failed.
        journey.end_as_vardun_ended()
        raise
    outcome = "failed as expected" if journey.failed_as_expected else "passed"
    print(f"journey {options.journey} {outcome} in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    try:
        main()
    except JourneyFailure:
        sys.exit(1)
