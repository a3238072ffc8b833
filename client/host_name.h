#pragma once
// This machine's host name, as the login request carries it.

// On success *buffer is a heap block (the caller frees it) holding the name
// and its zero, and *length the name's length without the zero.
bool get_host_name(char** buffer, int* length);
