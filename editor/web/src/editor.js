// The editor page. The application drives it through `window.editorController`
// (script calls that answer at once) and hears from it through named
// messages posted over the web channel's "editorHost" object.
import { EditorState, Compartment, StateEffect, StateField, RangeSetBuilder } from '@codemirror/state';
import {
  EditorView, Decoration, keymap, lineNumbers, highlightActiveLine, highlightActiveLineGutter,
  drawSelection, highlightWhitespace, highlightTrailingWhitespace,
} from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, undo, redo, undoDepth, redoDepth, indentWithTab } from '@codemirror/commands';
import { syntaxHighlighting, defaultHighlightStyle, HighlightStyle, StreamLanguage, foldGutter, bracketMatching, indentUnit } from '@codemirror/language';
import { tags } from '@lezer/highlight';
import { json } from '@codemirror/lang-json';
import { javascript } from '@codemirror/lang-javascript';
import { css } from '@codemirror/lang-css';
import { html } from '@codemirror/lang-html';
import { xml } from '@codemirror/lang-xml';
import { markdown } from '@codemirror/lang-markdown';
import { shell } from '@codemirror/legacy-modes/mode/shell';
import { toml } from '@codemirror/legacy-modes/mode/toml';
import { indentationMarkers } from '@replit/codemirror-indentation-markers';

const mode = document.body.dataset.mode || 'editor';

// ---- Messages to the application ---------------------------------------------

let host = null;
const pending = [];
function post(name, body) {
  if (host) host.post(name, body === undefined ? null : body);
  else pending.push([name, body]);
}

// ---- Languages -------------------------------------------------------------------

const languages = {
  json: () => json(),
  jsonstring: () => json(),
  javascript: () => javascript(),
  css: () => css(),
  html: () => html(),
  xml: () => xml(),
  markdown: () => markdown(),
  shell: () => StreamLanguage.define(shell),
  toml: () => StreamLanguage.define(toml),
};
function languageSupport(id) {
  const make = languages[String(id || '').toLowerCase()];
  return make ? make() : [];
}

// ---- Options -----------------------------------------------------------------------

const compartments = {
  language: new Compartment(),
  readOnly: new Compartment(),
  wrap: new Compartment(),
  tabSize: new Compartment(),
  indentUnit: new Compartment(),
  font: new Compartment(),
  whitespace: new Compartment(),
  guides: new Compartment(),
  gutter: new Compartment(),
  accent: new Compartment(),
  appearance: new Compartment(),
  beyondLastLine: new Compartment(),
};

// The options in force, applied again to every new or restored model.
const options = {
  readOnly: mode === 'viewer',
  wordWrap: false,
  tabSize: 4,
  insertSpaces: true,
  fontFamily: 'monospace',
  fontSize: 12,
  renderWhitespace: 'selection',
  guides: { indentation: false },
  lineNumbersExtraChars: 0,
  scrollBeyondLastLine: false,
};
let accent = null;
// Dark when the host's text (cursor) colour is light: the host sends its
// palette's colours, and the page follows them.
let dark = false;

const darkHighlightStyle = HighlightStyle.define([
  { tag: [tags.keyword, tags.bool, tags.null, tags.atom], color: '#fc5fa3' },
  { tag: [tags.number], color: '#d0bf69' },
  { tag: [tags.string, tags.special(tags.string)], color: '#fc6a5d' },
  { tag: [tags.propertyName, tags.attributeName], color: '#67b7a4' },
  { tag: [tags.comment], color: '#7f8c98', fontStyle: 'italic' },
  { tag: [tags.tagName, tags.typeName], color: '#5dd8ff' },
  { tag: [tags.variableName, tags.definition(tags.variableName)], color: '#d0a8ff' },
  { tag: [tags.heading], color: '#ffffff', fontWeight: 'bold' },
]);

function isLightColour(hex) {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})/i.exec(String(hex || ''));
  if (!m) return false;
  const [r, g, b] = [m[1], m[2], m[3]].map((h) => parseInt(h, 16));
  return 0.299 * r + 0.587 * g + 0.114 * b > 140;
}

function optionExtensions(key) {
  switch (key) {
  case 'readOnly':
    return [EditorState.readOnly.of(!!options.readOnly), EditorView.editable.of(true)];
  case 'wrap':
    return options.wordWrap ? EditorView.lineWrapping : [];
  case 'tabSize':
    return EditorState.tabSize.of(Math.max(1, Number(options.tabSize) || 4));
  case 'indentUnit':
    return indentUnit.of(options.insertSpaces ? ' '.repeat(Math.max(1, Number(options.tabSize) || 4)) : '\t');
  case 'font':
    return EditorView.theme({
      '.cm-scroller': { fontFamily: `${String(options.fontFamily)}, monospace`, fontSize: `${Number(options.fontSize) || 12}px` },
    });
  case 'whitespace':
    return options.renderWhitespace === 'all' ? [highlightWhitespace()]
      : options.renderWhitespace === 'trailing' ? [highlightTrailingWhitespace()] : [];
  case 'guides':
    return options.guides && options.guides.indentation ? indentationMarkers() : [];
  case 'gutter': {
    const extra = Math.max(0, Number(options.lineNumbersExtraChars) || 0);
    return lineNumbers({ formatNumber: (n) => String(n).padStart(extra + 1, ' ') });
  }
  case 'accent':
    return accent ? EditorView.theme({
      '.cm-cursor, .cm-dropCursor': { borderLeftColor: accent.cursor },
      '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, ::selection':
        { backgroundColor: accent.selection },
    }) : [];
  case 'appearance':
    return dark ? [
      EditorView.theme({
        '&': { color: '#dddddd', backgroundColor: 'transparent' },
        '.cm-gutters': { backgroundColor: '#262626', color: '#8a8a8a', borderRight: '1px solid #3a3a3a' },
        '.cm-activeLine': { backgroundColor: 'rgba(255,255,255,0.06)' },
        '.cm-activeLineGutter': { backgroundColor: 'rgba(255,255,255,0.08)' },
        '.cm-searchMatch': { backgroundColor: 'rgba(255, 214, 0, 0.22)' },
        '.cm-searchMatch.cm-searchMatch-focused': { backgroundColor: 'rgba(255, 150, 0, 0.40)' },
      }, { dark: true }),
      syntaxHighlighting(darkHighlightStyle),
    ] : [];
  case 'beyondLastLine':
    return options.scrollBeyondLastLine ? EditorView.theme({ '.cm-content': { paddingBottom: '80vh' } }) : [];
  default:
    return [];
  }
}

const optionCompartments = {
  readOnly: ['readOnly'], wordWrap: ['wrap'], tabSize: ['tabSize', 'indentUnit'], insertSpaces: ['indentUnit'],
  fontFamily: ['font'], fontSize: ['font'], renderWhitespace: ['whitespace'], guides: ['guides'],
  lineNumbersExtraChars: ['gutter'], scrollBeyondLastLine: ['beyondLastLine'],
};

function reconfigureAll() {
  return Object.keys(compartments).filter((k) => k !== 'language')
    .map((k) => compartments[k].reconfigure(optionExtensions(k)));
}

// ---- Search highlighting -----------------------------------------------------------

const setMatches = StateEffect.define();
const matchField = StateField.define({
  create: () => Decoration.none,
  update(value, tr) {
    value = value.map(tr.changes);
    for (const e of tr.effects) if (e.is(setMatches)) value = e.value;
    return value;
  },
  provide: (f) => EditorView.decorations.from(f),
});
const matchMark = Decoration.mark({ class: 'cm-searchMatch' });
const focusedMark = Decoration.mark({ class: 'cm-searchMatch cm-searchMatch-focused' });

const search = { matches: [], focus: -1, limit: 0 };

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
}

// Every match up to the limit; a match of no characters is skipped, and the
// scan moves past it so it never loops.
function findMatches(text, pattern, limit) {
  const found = [];
  pattern.lastIndex = 0;
  let m;
  while (found.length < limit && (m = pattern.exec(text)) !== null) {
    if (m[0].length === 0) {
      pattern.lastIndex = m.index + 1;
      continue;
    }
    found.push([m.index, m.index + m[0].length]);
  }
  return found;
}

// Plain text longer than this is not made one RegExp: V8 compiles none of
// some tens of thousands of escaped characters ("Regular expression too
// large").
const kPlainPiece = 1000;

// Every match of a long plain text up to the limit, those its escaped
// RegExp would find: the first piece finds where a match may begin, the
// others, sticky, check the rest in place (a code unit matches one code
// unit, in any case too); whole words as \b does, on ASCII word characters.
function findPlainMatches(text, needle, matchCase, matchWord, limit) {
  const flags = matchCase ? 'm' : 'im';
  const pieces = [];
  for (let at = 0; at < needle.length; at += kPlainPiece) {
    const piece = escapeRegExp(needle.slice(at, at + kPlainPiece));
    pieces.push({ at, pattern: new RegExp(piece, flags + (at === 0 ? 'g' : 'y')) });
  }
  const isWord = (i) => i >= 0 && i < text.length && /[A-Za-z0-9_]/.test(text[i]);
  const boundary = (i) => isWord(i - 1) !== isWord(i);
  const found = [];
  const first = pieces[0].pattern;
  first.lastIndex = 0;
  let m;
  while (found.length < limit && (m = first.exec(text)) !== null) {
    const from = m.index;
    const to = from + needle.length;
    const whole = to <= text.length && pieces.every(({ at, pattern }) => {
      if (at === 0) return true;
      pattern.lastIndex = from + at;
      return pattern.test(text);
    }) && (!matchWord || (boundary(from) && boundary(to)));
    if (whole) {
      found.push([from, to]);
      first.lastIndex = to;
    } else {
      first.lastIndex = from + 1;
    }
  }
  return found;
}

function decorateMatches() {
  const builder = new RangeSetBuilder();
  search.matches.forEach(([from, to], i) => builder.add(from, to, i === search.focus ? focusedMark : matchMark));
  view.dispatch({ effects: setMatches.of(builder.finish()) });
}

function selectFocused(scroll) {
  const match = search.matches[search.focus];
  if (!match) return;
  view.dispatch({
    selection: { anchor: match[0], head: match[1] },
    effects: scroll ? EditorView.scrollIntoView(match[0], { y: 'center' }) : [],
  });
}

function dropSearch() {
  search.matches = [];
  search.focus = -1;
  view.dispatch({ effects: setMatches.of(Decoration.none) });
}

// ---- Models --------------------------------------------------------------------------

let nextModelId = 1;
let currentModelId = null;
// Counts the current model's changes: each change notice carries the
// model's next number and the change itself, so the application keeps an
// exact copy of the text and knows when a notice is missing or stale.
let currentVersion = 0;
// Every key press the page has seen, before any handler may stop it.
let keysSeen = 0;
window.addEventListener('keydown', () => { keysSeen += 1; }, true);
const cachedModels = new Map(); // id -> { state, language, version }
let currentLanguage = '';

function baseExtensions() {
  return [
    highlightActiveLineGutter(),
    foldGutter(),
    history(),
    drawSelection(),
    highlightActiveLine(),
    bracketMatching(),
    syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
    keymap.of([
      { key: 'Escape', run: () => { post('cancelSearch', null); return true; } },
      { key: 'Mod-e', run: (v) => { post('setSearchString', selectionText(v.state)); return true; } },
      ...defaultKeymap, ...historyKeymap, indentWithTab,
    ]),
    matchField,
    EditorView.updateListener.of((u) => {
      if (u.docChanged && currentModelId !== null) {
        post('onContentChanged', {
          changeType: 'modelContent', model: currentModelId, version: ++currentVersion, changes: u.changes.toJSON(),
        });
      }
      if (u.geometryChanged || u.heightChanged || u.viewportChanged) reportSize();
    }),
    EditorState.transactionFilter.of((tr) => {
      if (tr.docChanged && tr.startState.readOnly && tr.isUserEvent('input')) post('playBeep', null);
      return tr;
    }),
    EditorView.domEventHandlers({ mousedown: openLinkOnClick }),
    ...Object.keys(compartments).map((k) => compartments[k].of(k === 'language' ? [] : optionExtensions(k))),
  ];
}

function newState(text, language) {
  const state = EditorState.create({ doc: text, extensions: baseExtensions() });
  return state.update({ effects: compartments.language.reconfigure(languageSupport(language)) }).state;
}

function selectionText(state) {
  const range = state.selection.main;
  return state.sliceDoc(range.from, range.to);
}

// ---- Links -----------------------------------------------------------------------------

const linkPattern = /\b(?:https?:\/\/|mailto:)[^\s"'<>`]+/g;
function openLinkOnClick(event, v) {
  if (!(event.ctrlKey || event.metaKey) || event.button !== 0) return false;
  const pos = v.posAtCoords({ x: event.clientX, y: event.clientY });
  if (pos === null) return false;
  const line = v.state.doc.lineAt(pos);
  for (const m of line.text.matchAll(linkPattern)) {
    const from = line.from + m.index;
    if (pos >= from && pos <= from + m[0].length) {
      post('openLink', m[0]);
      event.preventDefault();
      return true;
    }
  }
  return false;
}

// ---- Scroll mirror ---------------------------------------------------------------------

let lastSize = '';
function reportSize() {
  const s = view.scrollDOM;
  const key = `${s.scrollWidth}x${s.scrollHeight}`;
  if (key === lastSize) return;
  lastSize = key;
  post('resizeContent', { width: s.scrollWidth, height: s.scrollHeight });
}
function reportScroll() {
  const s = view.scrollDOM;
  post('scrollContent', { x: s.scrollLeft, y: s.scrollTop, width: s.clientWidth, height: s.clientHeight });
}

// ---- The editor ------------------------------------------------------------------------

const view = new EditorView({ state: newState('', ''), parent: document.getElementById('editor') });
view.scrollDOM.addEventListener('scroll', reportScroll, { passive: true });
window.addEventListener('resize', () => { reportSize(); reportScroll(); });

// A cached model is the document itself, not a picture of it: edits made
// while it is shown stay with it when another model takes the view.
function keepCurrentModel() {
  if (currentModelId !== null && cachedModels.has(currentModelId))
    cachedModels.set(currentModelId, { state: view.state, language: currentLanguage, version: currentVersion });
}

function showModel(state, id, language, modelVersion) {
  keepCurrentModel();
  view.setState(state);
  view.dispatch({ effects: reconfigureAll() });
  currentModelId = id;
  currentVersion = modelVersion;
  currentLanguage = language;
  search.matches = [];
  search.focus = -1;
  lastSize = '';
  reportSize();
  post('onContentChanged', { changeType: 'model', model: id, version: modelVersion });
}

function applyOptions(given) {
  if (!given || typeof given !== 'object') return;
  const touched = new Set();
  for (const [key, value] of Object.entries(given)) {
    if (!(key in optionCompartments)) continue;
    options[key] = value;
    optionCompartments[key].forEach((c) => touched.add(c));
  }
  if (touched.size)
    view.dispatch({ effects: [...touched].map((c) => compartments[c].reconfigure(optionExtensions(c))) });
}

window.editorController = {
  setText(value, language, editorOptions, focusAtStart) {
    if (editorOptions) for (const [k, v] of Object.entries(editorOptions)) if (k in optionCompartments) options[k] = v;
    showModel(newState(String(value ?? ''), language), String(nextModelId++), String(language ?? ''), 0);
    if (focusAtStart) {
      view.dispatch({ selection: { anchor: 0 }, scrollIntoView: true });
      view.focus();
    }
    return { model: currentModelId, version: currentVersion };
  },
  replaceText(value) {
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: String(value ?? '') } });
    return { model: currentModelId, version: currentVersion };
  },
  getText() {
    return view.state.doc.toString();
  },
  // The current model's text with its change number, answered without
  // waiting: the application's copy catches up to it. `keys` tells the
  // application whether the keys it handed over have all arrived.
  getTextState() {
    return { model: currentModelId, version: currentVersion, text: view.state.doc.toString(), keys: keysSeen };
  },
  setLanguage(language) {
    currentLanguage = String(language ?? '');
    view.dispatch({ effects: compartments.language.reconfigure(languageSupport(currentLanguage)) });
  },
  clear() {
    dropSearch();
    keepCurrentModel();
    view.setState(newState('', ''));
    view.dispatch({ effects: reconfigureAll() });
    currentModelId = null;
    currentLanguage = '';
    lastSize = '';
    reportSize();
  },
  focus() {
    view.focus();
  },
  updateOptions(given) {
    applyOptions(given);
  },
  updateAccentColors(cursor, selection) {
    accent = { cursor, selection };
    dark = isLightColour(cursor);
    document.documentElement.style.colorScheme = dark ? 'dark' : 'light';
    view.dispatch({ effects: [compartments.accent.reconfigure(optionExtensions('accent')),
      compartments.appearance.reconfigure(optionExtensions('appearance'))] });
  },
  scrollToPosition(x, y) {
    view.scrollDOM.scrollTo(x, y);
  },
  search(text, matchCase, matchWord, useRegexp, limitResultCount, focusMatch) {
    const limit = Math.max(0, Number(limitResultCount) || 0);
    const previous = search.matches[search.focus];
    const needle = String(text);
    if (needle === '') {
      search.matches = [];
    } else if (!useRegexp && needle.length > kPlainPiece) {
      search.matches = findPlainMatches(view.state.doc.toString(), needle, matchCase, matchWord, limit);
    } else {
      let source = useRegexp ? needle : escapeRegExp(needle);
      if (matchWord) source = `\\b(?:${source})\\b`;
      search.matches = findMatches(view.state.doc.toString(), new RegExp(source, matchCase ? 'gm' : 'gim'), limit);
    }
    search.limit = limit;
    const head = view.state.selection.main.from;
    if (search.matches.length === 0) {
      search.focus = -1;
    } else if (focusMatch) {
      const after = search.matches.findIndex(([from]) => from >= head);
      search.focus = after < 0 ? 0 : after;
    } else {
      search.focus = previous ? search.matches.findIndex(([from]) => from === previous[0]) : -1;
    }
    decorateMatches();
    if (focusMatch) selectFocused(true);
    return { total: search.matches.length, focus: search.focus };
  },
  cancelSearch() {
    dropSearch();
  },
  clearSearch() {
    dropSearch();
  },
  findNextMatch() {
    if (search.matches.length === 0) return -1;
    search.focus = (search.focus + 1) % search.matches.length;
    decorateMatches();
    selectFocused(true);
    return search.focus;
  },
  findPreviousMatch() {
    if (search.matches.length === 0) return -1;
    search.focus = search.focus <= 0 ? search.matches.length - 1 : search.focus - 1;
    decorateMatches();
    selectFocused(true);
    return search.focus;
  },
  getSelectionValue() {
    return selectionText(view.state);
  },
  revealCurrent() {
    const match = search.matches[search.focus];
    const at = match ? match[0] : view.state.selection.main.head;
    view.dispatch({ effects: EditorView.scrollIntoView(at, { y: 'center' }) });
  },
  cacheCurrentModel() {
    if (currentModelId === null) return null;
    cachedModels.set(currentModelId, { state: view.state, language: currentLanguage, version: currentVersion });
    return currentModelId;
  },
  restoreCachedModel(id) {
    keepCurrentModel();
    const cached = cachedModels.get(String(id));
    if (!cached) return false;
    dropSearch();
    showModel(cached.state, String(id), cached.language, cached.version || 0);
    return true;
  },
  getTextFromCachedModel(id) {
    const cached = cachedModels.get(String(id));
    if (!cached) return null;
    return String(id) === currentModelId ? view.state.doc.toString() : cached.state.doc.toString();
  },
  getCurrentModelId() {
    return currentModelId;
  },
  clearCachedModels() {
    cachedModels.clear();
  },
  removeCachedModel(id) {
    return cachedModels.delete(String(id));
  },
  undo() {
    if (!undo(view)) throw new Error('Nothing to undo');
  },
  redo() {
    if (!redo(view)) throw new Error('Nothing to redo');
  },
  canUndo() {
    return undoDepth(view.state) > 0;
  },
  canRedo() {
    return redoDepth(view.state) > 0;
  },
  // What the Edit menu's items may do now, in one answer: a menu asks for
  // each of its items as it opens.
  editingState() {
    const state = view.state;
    return {
      canUndo: undoDepth(state) > 0, canRedo: redoDepth(state) > 0,
      hasSelection: !state.selection.main.empty, readOnly: state.readOnly,
    };
  },
  selectAll() {
    view.dispatch({ selection: { anchor: 0, head: view.state.doc.length }, userEvent: 'select' });
  },
  // The menu's Paste: the text in place of the selection, as a paste by
  // key puts it (one step to undo). A dispatch is not held back by the
  // read-only state the way typing is.
  insertText(text) {
    if (view.state.readOnly) throw new Error('The text cannot be changed');
    view.dispatch(view.state.replaceSelection(text), { userEvent: 'input.paste', scrollIntoView: true });
  },
  deleteSelection() {
    if (view.state.readOnly) throw new Error('The text cannot be changed');
    if (view.state.selection.main.empty) throw new Error('Nothing is selected');
    view.dispatch(view.state.replaceSelection(''), { userEvent: 'delete.selection', scrollIntoView: true });
  },
  // The selected text, taken out of the document.
  cutSelection() {
    const text = selectionText(view.state);
    window.editorController.deleteSelection();
    return text;
  },
};

// ---- Errors and logging ------------------------------------------------------------------

window.addEventListener('error', (e) => {
  post('onError', {
    message: String(e.message || 'Script error'),
    filename: String(e.filename || ''),
    lineNumber: Number(e.lineno) || 0,
    columnNumber: Number(e.colno) || 0,
  });
});
for (const level of ['warn', 'error']) {
  const original = console[level].bind(console);
  console[level] = (...args) => { original(...args); post('logging', args.map(String).join(' ')); };
}

// ---- Start ---------------------------------------------------------------------------------

function connect() {
  if (typeof QWebChannel === 'undefined' || typeof qt === 'undefined') {
    // Opened outside the application: nobody to tell.
    return;
  }
  new QWebChannel(qt.webChannelTransport, (channel) => {
    host = channel.objects.editorHost;
    for (const [name, body] of pending.splice(0)) post(name, body);
    post('editorState', { state: 'Created' });
  });
}
connect();
