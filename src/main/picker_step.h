// The source picker's part of a drawn pass: opening it from the status block, and
// drawing it and carrying out the user's choice on the pass's working settings.
#pragma once

namespace kestrava {

struct App;
struct FramePass;

// Replaces an open picker with a new one: the monitors are enumerated again first,
// and the picker opens on the working copy's source.
void open_picker(App& app, const FramePass& pass);

// Draws the open picker (after the sidebar, before the central area), applies its
// choice to the working copy, notes a capture restart, lists the windows again after
// a source choice, and drops the picker when it closes.
void source_picker_step(App& app, FramePass& pass);

}  // namespace kestrava
