#pragma once
// What the groups, participants and problems editors share in removing and
// restoring their records: the Permanent Removal box, the step that the mode
// and the box choose, when a permanent removal may go ahead, the step itself
// under the lock between the backups and the rewrite, the captions of the
// mode, and the report of a failed rewrite. Each editor keeps its own texts,
// labels and lists.
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>
#include <optional>

#include "engine/contest/chosen_files.h"

class QCheckBox;
class QPushButton;
class QWidget;
class clickable_label;

// The Permanent Removal check box at `box_at` and its caption, which wraps,
// at `caption_place`; the caller wires the caption's click.
struct permanent_removal_controls {
    QCheckBox* box;
    clickable_label* caption;
};
permanent_removal_controls make_permanent_removal_controls(QWidget* client, const char* caption_name, QPoint box_at,
                                                           const QRect& caption_place);

enum class removal_step { restore, remove, remove_permanently };

// Restore while the removed records are listed; else remove, permanently
// when the box is ticked.
removal_step chosen_removal_step(bool show_removed, const QCheckBox* permanent);

// True while the server is closed for maintenance and no ranking window is
// open: no connection then holds the id or position of a record, and no
// table on screen was built on the old ones.
bool permanent_removal_possible();

// Takes `step` for one record under data_lock, traced with `lock_label`:
// backs up `lists`, makes the step with `apply` and rewrites `lists`.
// `apply` returns nullptr once it made the step, or the text of its refusal
// when it changed nothing. A permanent removal that is not possible now is
// refused without it. A refusal is told once the lock is left, so that the
// server's threads are not held while the box waits for the operator, and
// gives nullopt; otherwise the result is whether the rewrite succeeded.
std::optional<bool> take_removal_step(const char* lock_label, chosen_files lists, removal_step step,
                                      const std::function<const char*(removal_step)>& apply);

// What an editor whose steps are never refused does to one record for each
// step.
struct record_steps {
    void (*restore)(int32_t index);
    void (*remove)(int32_t index);
    void (*remove_permanently)(int32_t index);
};
// The `apply` of take_removal_step that makes `steps` on record `index`.
std::function<const char*(removal_step)> unrefused_steps(record_steps steps, int32_t index);

// The captions of the Remove/Restore and mode buttons for the mode.
void show_removal_mode(QPushButton* remove_restore, QPushButton* toggle_mode, bool show_removed);

// After an editor's rewrite of its lists: a failure is logged ("The <editor>
// editor could not rewrite the <lists>; ...") and told with `box_text` once,
// until a rewrite succeeds again (`failure_told` keeps which); the model
// keeps the change.
void report_lists_save(bool saved, bool& failure_told, const char* editor, const char* lists, const char* box_text);
