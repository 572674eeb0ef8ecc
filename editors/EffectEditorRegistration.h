#pragma once

// Registers the panel of every built-in effect that has one with EffectEditorRegistry. Called once where the
// process-wide services are set up, before any effect's editor is made; later calls do nothing.
void registerEffectEditors();
