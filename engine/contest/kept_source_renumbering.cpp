/*
 * Renumbers kept sources after a permanent removal. work_list gathers (problem, user, extension)
 * triples at or above the removed index, both from the registry and from server-written names in
 * "files/". The main loop walks them in increasing problem order. Sources of the removed problem
 * move into the removed folder and their registry nodes are dropped, while later ones are renamed
 * one number down and their nodes lowered. A failed move puts its user and extension into a
 * stopped set so that chain keeps its numbers, and no rename may replace an existing entry.
 */
#include "engine/contest/kept_source_renumbering.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/base/logs.h"
#include "engine/base/memory.h"
#include "engine/contest/kept_sources.h"
#include "platform/core/files.h"

namespace fs = std::filesystem;

namespace {

// Ordered by problem first: the renames must run in increasing problem order.
using kept = std::tuple<int32_t, std::string, std::string>;  // problem, user, extension
using chain = std::pair<std::string, std::string>;           // user, extension

std::string kept_path(const std::string& user, int32_t problem, const std::string& extension) {
    return "files/" + kept_source_file_name(user, problem, extension);
}

// The set merges a source that is both registered and on disk into one entry, and its
// problem-first order sets the order of the renames.
std::set<kept> work_list(int32_t removed_problem) {
    std::set<kept> work;
    for (const source_file* node = source_files; node; node = node->next)
        if (node->problem_index >= removed_problem) work.emplace(node->problem_index, node->user_name, node->extension);
    std::vector<std::string> names;
    if (platform::list_directory("files", names)) {
        // Leftovers of a check and names the server would not write stay
        // where they are.
        kept_source_name parsed;
        for (const std::string& name : names)
            if (parse_server_kept_name(name, parsed) && parsed.problem_index >= removed_problem)
                work.emplace(parsed.problem_index, parsed.user, parsed.extension);
    }
    return work;
}

bool matches(const source_file* node, const kept& source) {
    return node->problem_index == std::get<0>(source) && std::get<1>(source) == node->user_name &&
           std::get<2>(source) == node->extension;
}

void drop_nodes(const kept& source) {
    // Walking by a pointer to the link lets the head node be unlinked like any other; every
    // matching node goes, duplicates included.
    source_file** link = &source_files;
    while (*link) {
        source_file* node = *link;
        if (!matches(node, source)) {
            link = &node->next;
            continue;
        }
        *link = node->next;
        release(node->user_name);
        release(node->extension);
        release(node);
    }
}

void lower_nodes(const kept& source) {
    for (source_file* node = source_files; node; node = node->next)
        if (matches(node, source)) --node->problem_index;
}

bool exists_as_entry(const std::string& path) {
    std::error_code ec;
    // symlink_status counts a dangling link as in the way; an entry that cannot be examined counts
    // as absent.
    return fs::exists(fs::symlink_status(path, ec));
}

// A rename that never replaces what is at the target; why it failed goes
// into reason.
bool move_without_replacing(const std::string& from, const std::string& to, std::string& reason) {
    // The check comes first because a POSIX rename replaces an existing target silently.
    if (exists_as_entry(to)) {
        reason = "an entry of that name is in the way";
        return false;
    }
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) reason = ec.message();
    return !ec;
}

bool make_removed_folder() {
    std::error_code ec;
    fs::create_directory(removed_sources_folder, ec);
    // An existing folder is not an error. A clear error code with no folder means another kind of
    // entry holds the name.
    if (!ec && platform::is_directory(removed_sources_folder)) return true;
    log_message("Folder '%s' for the sources of removed problems cannot be made (%s).\n", removed_sources_folder,
                ec ? ec.message().c_str() : "an entry of that name is in the way");
    return false;
}

// The source's own name when it is free in the folder, else the first
// "USER-PROBLEM~N.EXT" that is: an earlier removal of a problem with the same
// number may have left one.
std::string free_name_in_removed_folder(const kept& source) {
    const auto& [problem, user, extension] = source;
    std::string folder = std::string(removed_sources_folder) + "/";
    std::string path = folder + kept_source_file_name(user, problem, extension);
    // With "ann-3.cpp" taken, the next tries are "ann-3~1.cpp", "ann-3~2.cpp" and so on.
    for (int32_t n = 1; exists_as_entry(path); ++n)
        path = folder + user + "-" + std::to_string(problem) + "~" + std::to_string(n) + "." + extension;
    return path;
}

}  // namespace

bool renumber_kept_sources_after_removal(int32_t removed_problem) {
    std::set<chain> stopped;
    bool folder_tried = false;
    bool folder_ready = false;
    bool complete = true;
    for (const kept& source : work_list(removed_problem)) {
        const auto& [problem, user, extension] = source;
        // Once a rename in a chain failed, its later sources stay put. If ann-5.cpp could not
        // become ann-4.cpp, ann-6.cpp keeps 6, since 5 is still taken.
        if (stopped.count({user, extension})) continue;
        std::string from = kept_path(user, problem, extension);
        // A registered source whose file is gone only needs its nodes changed.
        bool on_disk = exists_as_entry(from);
        if (problem == removed_problem) {
            if (on_disk) {
                // The folder is tried at most once per call, and only when a file of the removed
                // problem is on disk.
                if (!folder_tried) {
                    folder_ready = make_removed_folder();
                    folder_tried = true;
                }
                std::string to = folder_ready ? free_name_in_removed_folder(source) : std::string();
                std::string reason = "no folder to put it in";
                if (!folder_ready || !move_without_replacing(from, to, reason)) {
                    log_message(
                        "Kept source '%s' of the permanently removed problem %d was not moved (%s); it and "
                        "the later sources of '%s' with extension '%s' keep their old numbers.\n",
                        from.c_str(), problem, reason.c_str(), user.c_str(), extension.c_str());
                    stopped.insert({user, extension});
                    complete = false;
                    // Skipping drop_nodes keeps the nodes, which still name the file that stayed.
                    continue;
                }
                log_message("Kept source '%s' of the permanently removed problem %d moved to '%s'.\n", from.c_str(),
                            problem, to.c_str());
            }
            drop_nodes(source);
            continue;
        }
        if (on_disk) {
            // When problem 3 is removed, ann-4.cpp becomes ann-3.cpp. The removed problem's own
            // files were handled first, so that name is free unless some other entry holds it.
            std::string to = kept_path(user, problem - 1, extension);
            std::string reason;
            if (!move_without_replacing(from, to, reason)) {
                log_message(
                    "Kept source '%s' was not renamed to '%s' (%s); it and the later sources of '%s' with "
                    "extension '%s' keep their old numbers.\n",
                    from.c_str(), to.c_str(), reason.c_str(), user.c_str(), extension.c_str());
                stopped.insert({user, extension});
                complete = false;
                continue;
            }
        }
        lower_nodes(source);
    }
    return complete;
}
