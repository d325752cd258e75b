/*
 * Translates between a combo box's selected index, the text of its items and the settings value
 * behind it. One table of item counts and offsets serves both directions.
 */
#include "app/dialog_controls.h"

#include <cstdio>

namespace smx {

namespace {
// Rows follow the order of SettingCombo, because comboMapping indexes by the enumerator's number.
constexpr ComboMapping kComboMappings[] = {
    {kIdDisplayTime, 120, 1},  // display time: index 0 is 0.5 s (one unit)
    {kIdOverscan, 51, 0},      // overscan lines 0..50
    {kIdBrightness, 65, -32},  // brightness -32..+32
    {kIdContrast, 65, -32},
    {kIdSaturation, 65, -32},
    {kIdTransitionSeconds, 6, 1},  // a transition's length: 0.5 to 3 s
};
}  // namespace

const ComboMapping& comboMapping(SettingCombo combo) { return kComboMappings[static_cast<int>(combo)]; }

std::string comboItemText(SettingCombo combo, int index) {
  char buf[32];
  switch (combo) {
    case SettingCombo::DisplayUnits:
    case SettingCombo::TransitionUnits:
      // Index 2 is three half seconds: 3 / 2 = 1 and 3 % 2 * 5 = 5 give " 1.5".
      std::snprintf(buf, sizeof buf, " %d.%d", (index + 1) / 2, ((index + 1) % 2) * 5);
      break;
    case SettingCombo::Overscan:
      std::snprintf(buf, sizeof buf, " %d", index);
      break;
    default:
      std::snprintf(buf, sizeof buf, " %+d", index - 32);
      break;
  }
  return buf;
}

std::vector<std::string> comboItems(SettingCombo combo) {
  std::vector<std::string> items;
  for (int i = 0; i < comboMapping(combo).itemCount; ++i) items.push_back(comboItemText(combo, i));
  return items;
}

int comboValueOfIndex(SettingCombo combo, int index) { return index + comboMapping(combo).valueAtIndex0; }

// No range check: brightness 40 gives index 72, past the 65 items.
int comboIndexOfValue(SettingCombo combo, int value) { return value - comboMapping(combo).valueAtIndex0; }

}  // namespace smx
