/*
 * Shared steps of the record editors' remove and restore flow. An editor builds the Permanent
 * Removal controls, chosen_removal_step turns its mode and check box into a step, and
 * take_removal_step runs that step under the data lock between backup_lists and save_lists.
 * report_lists_save then reports the rewrite, keeping its tell-once state in a flag the caller
 * owns.
 */
#include "console/record_removal.h"

#include <QCheckBox>
#include <QPushButton>

#include "console/child_windows.h"
#include "console/form_controls.h"
#include "console/show_ranking.h"
#include "engine/base/locks.h"
#include "engine/base/logs.h"
#include "engine/contest/backups.h"
#include "engine/contest/list_files.h"
#include "engine/server/maintenance.h"

permanent_removal_controls make_permanent_removal_controls(QWidget* client, const char* caption_name, QPoint box_at,
                                                           const QRect& caption_place) {
    auto* box = new QCheckBox(client);
    box->setObjectName("cb_permanent");
    box->setGeometry(QRect(box_at, QSize(17, 17)));

    auto* caption = new clickable_label("Permanent Removal", client);
    caption->setObjectName(caption_name);
    caption->setWordWrap(true);
    caption->setGeometry(caption_place);
    return {box, caption};
}

// permanent is read only when show_removed is false, so it may be null only while removed records
// are listed.
removal_step chosen_removal_step(bool show_removed, const QCheckBox* permanent) {
    if (show_removed) return removal_step::restore;
    return permanent->isChecked() ? removal_step::remove_permanently : removal_step::remove;
}

bool permanent_removal_possible() {
    return is_server_closed() && !open_window<Tf_show_ranking>();
}

std::optional<bool> take_removal_step(const char* lock_label, chosen_files lists, removal_step step,
                                      const std::function<const char*(removal_step)>& apply) {
    const char* refusal = nullptr;
    bool saved = false;
    {
        // The backup, the step and the rewrite all run inside this one hold of data_lock; the
        // refusal box waits until the hold ends.
        data_lock_guard hold(lock_label);
        backup_lists(lists);
        // The check runs after the lock is taken, just before the step, so it is not made on a
        // state from before the wait for the lock.
        if (step == removal_step::remove_permanently && !permanent_removal_possible())
            refusal =
                "Permanent removal is not possible now.\nPlease make sure that the server is in the maintenance "
                "mode\nand that the ranking viewer is closed.";
        else
            refusal = apply(step);
        // A refusal skips the rewrite, since nothing changed; saved then stays false and is never
        // returned.
        if (!refusal) saved = save_lists(lists);
    }
    if (!refusal) return saved;
    warn_operator(refusal);
    return std::nullopt;
}

std::function<const char*(removal_step)> unrefused_steps(record_steps steps, int32_t index) {
    // steps and index are captured by value, so the function stays usable after the caller's
    // arguments are gone. It never refuses: each step returns nullptr.
    return [steps, index](removal_step step) -> const char* {
        switch (step) {
        case removal_step::restore: steps.restore(index); break;
        case removal_step::remove: steps.remove(index); break;
        case removal_step::remove_permanently: steps.remove_permanently(index); break;
        }
        return nullptr;
    };
}

void show_removal_mode(QPushButton* remove_restore, QPushButton* toggle_mode, bool show_removed) {
    set_caption(remove_restore, show_removed ? "&Restore" : "&Remove");
    set_caption(toggle_mode, show_removed ? "&Show Existing" : "&Show Removed");
}

void report_lists_save(bool saved, bool& failure_told, const char* editor, const char* lists, const char* box_text) {
    if (saved) {
        failure_told = false;
        return;
    }
    // The log gets every failure; only the box is limited to once.
    log_message("The %s editor could not rewrite the %s; the change is kept in memory.\n", editor, lists);
    // Every later change would fail alike: the operator hears of it once
    // until a rewrite succeeds again.
    if (failure_told) return;
    // The flag is set before the box is shown.
    failure_told = true;
    warn_operator(box_text);
}
