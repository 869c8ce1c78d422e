// What a key pressed in the window means: the tester's shortcuts (Ctrl+Enter
// sends, Ctrl+T treats, F1 lists the codes), and Enter, the arrows and Esc
// as the dialog gives them their meaning.
#pragma once

class QKeyEvent;

namespace orvek {

enum class KeyMeaning {
    kNotOurs,     // the control handles it
    kSwallowed,   // nothing happens
    kSend,
    kTreat,
    kShowCodes,
    kNextStop,      // as Tab
    kPreviousStop,  // as Shift+Tab
    kUpThenBack,    // the control handles Up first; then the focus moves back one stop
};

// `focused`: a control has the keyboard; `multiLine`: it is the payload or the log.
KeyMeaning MeaningOf(const QKeyEvent& key, bool focused, bool multiLine);

}  // namespace orvek
