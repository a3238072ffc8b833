#pragma once
// Which of the contest's files a rewrite or a backup takes, named at the
// call: save_lists({.users = true, .results = true}).

struct chosen_files {
    bool groups = false;
    bool users = false;
    bool problems = false;
    bool results = false;
    bool options = false;  // rewritten by save_lists; backups never take it
};
