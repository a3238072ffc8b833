#pragma once
// Headless runs of the client (end-to-end tests, scripts) cannot type into
// the login dialog. CONTEST_CLIENT_LOGIN="name:password:server" fills the
// three fields and presses Login as soon as the dialog runs. Without the
// variable nothing changes.
class Tf_login;

void apply_preset_login(Tf_login& dialog);
