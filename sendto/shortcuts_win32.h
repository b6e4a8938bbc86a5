#pragma once
// The companion's Send To shortcuts: made, mended, or removed again.

// Without arguments: makes the Send To shortcuts, or offers to remove them when they are
// all there already; shows what it did. False when the shortcuts could not be made or
// removed.
bool SetUpOrRemoveShortcuts();
