/*
 * Defines the single session object that client_session.h declares for the whole program.
 */
#include "client/client_session.h"

client_session session;
