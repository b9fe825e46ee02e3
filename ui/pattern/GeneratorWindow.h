// Edit -> "Generate pattern…": the pattern generator's settings (scale, root, span, the
// probabilities of notes, accents, slides and ties, the density of each drum line, how many
// notes ratchet, how many notes and hits play only sometimes and at what chance, and a
// seed). "Generate" sends them to the hub, which makes the pattern and writes it, as one
// edit that Undo takes back, into the selected 303's running pattern or into the pattern of
// the bank row the window was opened from; a running 303 plays it at once.
//
// Threads: the main thread; the only thing it sends is one message to the hub's looper.
#pragma once

#include "rack/PatternGenerator.h"

#include <QDialog>

#include <cstdint>

class BLooper;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

class GeneratorWindow : public QDialog {
public:
    explicit GeneratorWindow(BLooper* hub);

    // Shows the window writing into (bank, slot); -1 for both: the selected 303's running
    // pattern. The settings stay as they were left.
    void Open(int32_t bank, int32_t slot);

    // The settings the controls show, and the reverse.
    GeneratorSettings Settings() const;
    void ShowSettings(const GeneratorSettings& settings);
    // Sends the settings to the hub ("Generate").
    void Generate();
    // A seed nobody chose yet, then Generate ("New seed").
    void NewSeed();

    int32_t TargetBank() const { return bank_; }
    int32_t TargetSlot() const { return slot_; }

    // For tests.
    QComboBox* ScaleField() const { return scale_; }
    QComboBox* RootField() const { return root_; }
    QSpinBox* OctaveField() const { return octave_; }
    QSpinBox* SpanField() const { return span_; }
    QSpinBox* DensityField() const { return density_; }
    QSpinBox* AccentField() const { return accent_; }
    QSpinBox* SlideField() const { return slide_; }
    QSpinBox* TieField() const { return tie_; }
    QSpinBox* RatchetField() const { return ratchet_; }
    QSpinBox* SometimesField() const { return sometimes_; }
    QSpinBox* SometimesChanceField() const { return sometimesChance_; }
    QSpinBox* DrumField(int line) const { return drums_[line]; }
    QCheckBox* DrumsBox() const { return writeDrums_; }
    QSpinBox* SeedField() const { return seed_; }
    QPushButton* GenerateButton() const { return generate_; }
    QPushButton* NewSeedButton() const { return newSeed_; }
    QLabel* TargetLabel() const { return target_; }

private:
    BLooper* hub_;
    int32_t bank_ = -1;
    int32_t slot_ = -1;
    QLabel* target_;
    QComboBox* scale_;
    QComboBox* root_;
    QSpinBox* octave_;
    QSpinBox* span_;
    QSpinBox* density_;
    QSpinBox* accent_;
    QSpinBox* slide_;
    QSpinBox* tie_;
    QSpinBox* ratchet_;
    QSpinBox* sometimes_;
    QSpinBox* sometimesChance_;
    QSpinBox* drums_[kDrumPatternCount];
    QCheckBox* writeDrums_;
    QSpinBox* seed_;
    QPushButton* newSeed_;
    QPushButton* generate_;
};
