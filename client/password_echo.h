#pragma once
// Password fields that mask every typed character with '*', as the system's
// forms always have, instead of the style's own mask character (a dot).
class QLineEdit;

void mask_with_stars(QLineEdit* edit);
