/*
 * Defines the one SessionState object that session.h declares extern.
 */
#include "core/session.h"

// A namespace-scope object, so it starts zeroed before any run.
SessionState g_session;
