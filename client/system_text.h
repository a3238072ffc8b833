#pragma once
// Texts typed into the client's windows travel as the system's 8-bit texts
// (Windows-1251); windows convert at their boundary with these two helpers.
#include <QString>
#include <string>

std::string to_system_text(const QString& text);
QString from_system_text(const char* text);
