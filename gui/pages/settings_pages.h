// The settings page widgets as the main window drives them. The pages' state lives in the main
// window's page model (core/settings/page_model.h) and the rules of core/settings/page_rules.h
// change it; the widgets of the tabs CAN to Serial Output show the model and keep it in step with
// the user's edits. The main window runs the rules for filling the pages, collecting them, the
// tab change and the speed-unit switch, shows its own parts of the model (the tab control, the
// Diagnostics and Info grids, the Configuration and ColdStart items, the window size) and then
// tells the widgets to show theirs.
#pragma once

namespace velsetup {

class SettingsPages {
  public:
    virtual ~SettingsPages() = default;

    // A rule changed the page model (the pages were filled or reset, collected, the speed unit
    // switched, a split file loaded): show it. Showing a value never counts as an edit, so the
    // widgets' change signals are blocked meanwhile.
    virtual void ModelChanged() = 0;
};

}  // namespace velsetup
