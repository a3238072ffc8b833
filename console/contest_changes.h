#pragma once
// The console's own changes to the contest (an editor's edit or removal, the
// options window's Apply), told to whatever window shows the contest: the
// ranking window refreshes on it. Changes made by the server's threads reach
// the ranking window through the state change it polls. Window thread only.
#include <QObject>

class contest_changes : public QObject {
    Q_OBJECT

public:
    // The console's one teller.
    static contest_changes& teller();

    // Tells every window listening that the contest has changed.
    void tell() { emit changed(); }

signals:
    void changed();
};
