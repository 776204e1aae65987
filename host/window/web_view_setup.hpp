#pragma once

#include <webkit2/webkit2.h>

// The web view's context and settings. The window uses them, and so does the
// bare window that the window's cost is measured against, so both pay for
// the same WebKit configuration.
namespace kelvaro::app {

// Options for the script engine of the web processes WebKit starts later,
// passed in their environment: call before any other thread runs, as it sets
// this process's environment. A value the user set already stays.
void set_web_process_options();

// Ephemeral (nothing kept on disk), with the document-viewer cache model.
WebKitWebContext* new_web_context();

// No inspector, no hardware acceleration.
WebKitSettings* new_web_settings();

}  // namespace kelvaro::app
