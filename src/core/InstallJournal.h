#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace Dravik {

// How far the installation of one version has come, kept on disk so that whatever stops it (a kill, a
// power cut, a full disk, a read-only file, a damaged archive the publisher replaces later) the next run
// goes on from where it stopped: no manifest entry acts twice on the game folder. Archives are known by
// what they do: a manifest archive by its manifest (an archive replaced with the same manifest and mended
// files goes on where the damaged one stopped), another by its bytes; one listed twice is installed once.
// Each change is on disk (written beside, flushed, renamed over) before the step it announces acts.
class InstallJournal {
public:
    // The journal's file: inside the install folder, beside the held "games.xml".
    static constexpr const char* fileName = "journal";

    explicit InstallJournal(std::filesystem::path file);

    // Reads the journal of the installation from version `from` to `to`. False, with an empty journal, when
    // there is none, when it cannot be read, or when it belongs to another installation.
    bool resume(const std::string& from, const std::string& to);

    // True when the journal on disk is that of an installation from version `from`: one that has not
    // reached its end yet.
    bool isFrom(const std::string& from) const;

    bool isInstalled(const std::string& archive) const;
    // The first entry of the archive's manifest that may not have acted yet: 0 unless a run stopped inside
    // it. That entry may have acted, wholly or in part; each action can be run again on its own result.
    std::size_t nextEntry(const std::string& archive) const;

    // Record, before it acts, that entry `index` of the archive is the one under way. Throw
    // std::filesystem::filesystem_error naming the journal when it cannot be written.
    void enterEntry(const std::string& archive, std::size_t index);
    void markInstalled(const std::string& archive);

    const std::filesystem::path& path() const { return file; }

    // An archive's identity by its bytes (size and CRC-32), and a manifest archive's by its manifest
    // (SHA-256 of "manifest.xml"). Empty when the file cannot be read.
    static std::string archiveIdentity(const std::filesystem::path& archive);
    static std::string manifestIdentity(const std::filesystem::path& manifest);

private:
    struct Content;
    // False when there is no journal or it cannot be read.
    bool read(Content& content) const;
    void save() const;

    std::filesystem::path file;
    std::string from;
    std::string to;
    std::vector<std::string> installed;
    std::string current;
    std::size_t currentEntry = 0;
};

} // namespace Dravik
