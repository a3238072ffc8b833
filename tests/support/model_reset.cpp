#include "tests/support/model_reset.h"

#include "engine/contest/kept_sources.h"
#include "engine/base/memory.h"
#include "engine/contest/model.h"

namespace test_support {

void reset_model() {
    for (int32_t i = 0; i < groups_count; ++i) release(groups[i].name);
    for (int32_t i = 0; i < users_count; ++i) {
        release(users[i].name);
        release(users[i].password);
    }
    for (int32_t i = 0; i < problems_count; ++i) {
        release(problems[i].directory);
        release(problems[i].title);
    }
    release(groups);
    release(users);
    release(problems);
    groups = nullptr;
    users = nullptr;
    problems = nullptr;
    groups_count = users_count = problems_count = 0;
    free_attempts();
    while (source_files) {
        source_file* next = source_files->next;
        release(source_files->user_name);
        release(source_files->extension);
        release(source_files);
        source_files = next;
    }
}

}  // namespace test_support
