/*
 * Defines the single AppState; as a global it starts zeroed.
 */
#include "core/app_state.h"

AppState g_app;
