/*
 * Defines the one program-wide interface state that the header declares extern.
 */
#include "ui/app_state.h"

// Static storage with no initializer, so every field starts zero.
AppState g_app;
