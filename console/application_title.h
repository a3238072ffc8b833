#pragma once
// Names the program "Contest Server" where the operator sees the program as a
// whole, leaving the captions of its windows as they are. Needs the
// QApplication.
void set_application_title();
