// Options -> "Play from computer keyboard": two rows of letter keys play the selected 303
// like a small piano, the lower row the white keys (A S D F G H J K L = C D E F G A B C' D'),
// the upper row the black ones (W E T Y U O P = C# D# F# G# A# C#' D#'); Z and X move the
// keyboard down and up an octave. Shift plays an accent. The notes go wherever a MIDI note
// on the 303's receive channel goes, so live and step recording take them as well.
//
// The keys play only while a window of the rack is active and no text field has the focus.
// Keys with Control, Alt or Meta (the menus' shortcuts) and every other key (the F-keys)
// keep their meaning, and a held key's repeats play nothing. A key plays its note until it
// is released, even if the octave or the selected 303 changed meanwhile; when Brume62
// loses the focus, or the keyboard is switched off, held notes end.
//
// The keys are where those letters are on a US keyboard: on Linux a key event carries the
// key's place (its scan code), so a QWERTZ or AZERTY keyboard keeps the same piano shape.
// Where the place is unknown (0), the letter decides.
//
// Threads: the main thread (an event filter of the Qt application).
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>

class QKeyEvent;
class QWidget;

class ComputerKeyboard : public QObject {
public:
    // Plays (on) or ends a note on 303 `slot`.
    using PlayNote = std::function<void(int32_t slot, bool on, int32_t note, int32_t velocity)>;
    // Which 303 the keys play now.
    using Selected = std::function<int32_t()>;
    // Whether a top-level widget is one of the rack's windows.
    using RackWindow = std::function<bool(const QWidget* window)>;

    static constexpr int32_t kVelocity = 80;
    static constexpr int32_t kAccentVelocity = 120;
    static constexpr int32_t kLowestBase = 12;   // C0: note 0 would be a rest in a pattern
    static constexpr int32_t kHighestBase = 108; // the top key, D#', stays below 128
    static constexpr int32_t kDefaultBase = 36;  // C2, where a new pattern's notes are

    ComputerKeyboard(PlayNote play, Selected selected, RackWindow rackWindow);
    ~ComputerKeyboard() override;

    // Installs or removes the filter on the application; switching off ends held notes.
    void SetEnabled(bool on);
    bool Enabled() const { return enabled_; }
    // The note of key A.
    int32_t Base() const { return base_; }

    // Semitones above the base for a Qt key code, or -1 for a key that plays nothing.
    static int32_t KeyOffset(int key);
    // The Qt key code of the US letter at the key's place on the keyboard (X11 and Wayland
    // key codes: the kernel's input codes + 8), or `key` itself when the place is unknown or
    // holds no letter the keyboard uses.
    static int PlacedKey(int key, quint32 nativeScanCode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Press(QObject* watched, QKeyEvent* event);
    bool Release(QKeyEvent* event);
    void ReleaseAll();

    PlayNote play_;
    Selected selected_;
    RackWindow rackWindow_;
    bool enabled_ = false;
    int32_t base_ = kDefaultBase;
    struct Held {
        int32_t slot;
        int32_t note;
    };
    std::map<int, Held> held_; // by placed key
};
