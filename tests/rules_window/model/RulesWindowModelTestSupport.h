#pragma once

// A rules root in a temporary folder whose removed items land in "trash/"
// instead of the desktop's Trash, with helpers to change it as another
// program would.

#include "platform/AtomicFile.h"
#include "rules/RulesError.h"
#include "rules/RulesLibraryStore.h"
#include "rules/RulesProfileStore.h"
#include "tests/support/TestSupport.h"

#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace vardun::testing {

struct RulesRoot {
    TemporaryDirectory dir;
    std::filesystem::path root = dir.path() / "rules";
    std::filesystem::path trash = dir.path() / "trash";
    int removals = 0;
    // Set: the removed items go there instead (the real Trash).
    RulesItemRemover removeWith;

    RulesItemRemover remover()
    {
        return [this](const std::vector<RulesRemovedItem>& items) {
            if (removeWith) {
                removeWith(items);
                return;
            }
            const auto into = trash / std::to_string(++removals);
            std::filesystem::create_directories(into);
            for (const auto& item : items)
                std::filesystem::rename(item.url, into / item.url.filename());
        };
    }
    RulesLibraryStore libraryStore() { return RulesLibraryStore(root, remover()); }

    // A profile with the default content: the five general files and
    // "Examples/Welcome.toml".
    std::filesystem::path makeProfile(const QString& name)
    {
        libraryStore().createProfile(name);
        return root / name.toStdString();
    }
    std::filesystem::path profile(const char* name) const { return root / name; }

    // Replaced through a temporary file, as most editors save: a new identity.
    static void replace(const std::filesystem::path& file, const std::string& text)
    {
        std::filesystem::create_directories(file.parent_path());
        platform::writeFileAtomically(file, text);
    }
    // Written in place: the same identity, another size.
    static void overwriteInPlace(const std::filesystem::path& file, const std::string& text)
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    static std::string read(const std::filesystem::path& file) { return platform::readFile(file); }
};

// The kind of RulesError `run` throws.
inline RulesError::Kind rulesErrorKind(const std::function<void()>& run)
{
    try {
        run();
    } catch (const RulesError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no RulesError";
    return RulesError::Kind::ruleNotFound;
}

} // namespace vardun::testing
