/*
 * Offers the settings for a generated pattern as a form and asks the hub to generate with them.
 * Open picks the destination and shows the window; Generate reads the controls through Settings
 * and posts them in one message, with the destination if there is one. The controls themselves
 * hold the settings: ShowSettings fills them and Settings reads them, so the two must mirror each
 * other field by field. No pattern is made here, and no answer from the hub is awaited.
 */
#include "ui/pattern/GeneratorWindow.h"

#include "kit/app/Looper.h"
#include "kit/app/Message.h"
#include "rack/MessageCodes.h"
#include "rack/RecordFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

const char* const kNoteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                    "F#", "G",  "G#", "A",  "A#", "B"};
// The root's octave as the note names count it: C2 is MIDI note 36.
constexpr int kLowestOctave = 0;
constexpr int kHighestOctave = 6;
constexpr int32_t kLargestSeed = 0x7FFFFFFF; // what a spin box holds

QSpinBox* Percent(int value) {
    auto* box = new QSpinBox;
    box->setRange(0, 100);
    box->setSuffix(" %");
    box->setValue(value);
    return box;
}

// Rounds to the nearest whole percent, since truncating could lose one to float error. Finer
// values don't survive the form: 0.125 gives 12.5, shows as 13 and is read back as 0.13.
int PercentOf(float probability) {
    return int(std::lround(probability * 100.0f));
}

float ProbabilityOf(const QSpinBox* box) {
    return float(box->value()) / 100.0f;
}

} // namespace

GeneratorWindow::GeneratorWindow(BLooper* hub) : hub_(hub) {
    setWindowTitle("Brume62: generate pattern");
    target_ = new QLabel;

    auto* form = new QFormLayout;
    scale_ = new QComboBox;
    for (int32_t scale = 0; scale < kScaleCount; ++scale) {
        QString name = ScaleName(scale);
        name[0] = name[0].toUpper();
        // The scale's number travels as item data, so Settings doesn't depend on an item's
        // position in the list.
        scale_->addItem(name, scale);
    }
    form->addRow("Scale", scale_);

    root_ = new QComboBox;
    // Pitches go in ascending order so that item index and pitch agree; ShowSettings selects the
    // root by index.
    for (int pitch = 0; pitch < 12; ++pitch)
        root_->addItem(kNoteNames[pitch], pitch);
    octave_ = new QSpinBox;
    octave_->setRange(kLowestOctave, kHighestOctave);
    octave_->setPrefix("octave ");
    auto* rootRow = new QHBoxLayout;
    rootRow->addWidget(root_);
    rootRow->addWidget(octave_);
    form->addRow("Root", rootRow);

    span_ = new QSpinBox;
    span_->setRange(1, 3);
    span_->setSuffix(" octaves");
    form->addRow("Span", span_);

    const GeneratorSettings defaults;
    density_ = Percent(PercentOf(defaults.density));
    accent_ = Percent(PercentOf(defaults.accent));
    slide_ = Percent(PercentOf(defaults.slide));
    tie_ = Percent(PercentOf(defaults.tie));
    form->addRow("Notes", density_);
    form->addRow("Accents", accent_);
    form->addRow("Slides", slide_);
    form->addRow("Ties", tie_);
    ratchet_ = Percent(PercentOf(defaults.ratchet));
    form->addRow("Ratchets", ratchet_);
    // Notes and off-beat hits that play only sometimes, and how often they do.
    sometimes_ = Percent(PercentOf(defaults.sometimes));
    sometimesChance_ = Percent(defaults.sometimesChance);
    // The step only governs the arrows; a typed percentage between two steps is kept.
    sometimesChance_->setSingleStep(kProbabilityStep);
    sometimesChance_->setPrefix("played ");
    auto* sometimesRow = new QHBoxLayout;
    sometimesRow->addWidget(sometimes_);
    sometimesRow->addWidget(sometimesChance_);
    form->addRow("Sometimes", sometimesRow);

    writeDrums_ = new QCheckBox("Drum lines");
    auto* drumRow = new QGridLayout;
    for (int line = 0; line < kDrumPatternCount; ++line) {
        drums_[line] = Percent(PercentOf(defaults.drumDensity[line]));
        drumRow->addWidget(new QLabel(QString::number(line)), 0, line);
        drumRow->addWidget(drums_[line], 1, line);
    }
    form->addRow(writeDrums_, drumRow);

    seed_ = new QSpinBox;
    seed_->setRange(0, kLargestSeed);
    newSeed_ = new QPushButton("New seed");
    auto* seedRow = new QHBoxLayout;
    seedRow->addWidget(seed_, 1);
    seedRow->addWidget(newSeed_);
    form->addRow("Seed", seedRow);

    auto* close = new QPushButton("Close");
    generate_ = new QPushButton("Generate");
    generate_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    buttons->addWidget(generate_);

    // Installing the layouts on this window makes it the parent of the widgets created above
    // without one, so it deletes them.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(target_);
    layout->addLayout(form);
    layout->addLayout(buttons);

    ShowSettings(defaults);
    connect(generate_, &QPushButton::clicked, this, [this] { Generate(); });
    connect(newSeed_, &QPushButton::clicked, this, [this] { NewSeed(); });
    connect(close, &QPushButton::clicked, this, [this] { hide(); });
    connect(writeDrums_, &QCheckBox::toggled, this, [this](bool on) {
        for (QSpinBox* box : drums_)
            box->setEnabled(on);
    });
}

void GeneratorWindow::Open(int32_t bank, int32_t slot) {
    // A destination counts only when both numbers pass; otherwise both become -1, so Generate can
    // test slot_ alone.
    const bool row = bank >= 0 && slot >= 0 && slot < kSlotCount;
    bank_ = row ? bank : -1;
    slot_ = row ? slot : -1;
    if (!row)
        target_->setText("Into the selected 303's pattern");
    else if (bank_ == 0)
        target_->setText(QString("Into the pattern of 303 %1").arg(slot_));
    else
        target_->setText(QString("Into bank A's pattern %1").arg(slot_));
    show();
    raise();
    activateWindow();
}

GeneratorSettings GeneratorWindow::Settings() const {
    GeneratorSettings s;
    s.scale = scale_->currentData().toInt();
    // Octave -1 starts at note 0, hence the added 1: C in octave 2 gives 12 * 3 + 0 = 36, and B in
    // octave 6, the highest root on offer, gives 95.
    s.root = 12 * (octave_->value() + 1) + root_->currentData().toInt();
    s.octaves = span_->value();
    s.density = ProbabilityOf(density_);
    s.accent = ProbabilityOf(accent_);
    s.slide = ProbabilityOf(slide_);
    s.tie = ProbabilityOf(tie_);
    s.ratchet = ProbabilityOf(ratchet_);
    s.sometimes = ProbabilityOf(sometimes_);
    s.sometimesChance = sometimesChance_->value();
    for (int line = 0; line < kDrumPatternCount; ++line)
        s.drumDensity[line] = ProbabilityOf(drums_[line]);
    s.drums = writeDrums_->isChecked() ? 1 : 0;
    s.seed = uint32_t(seed_->value());
    return s;
}

void GeneratorWindow::ShowSettings(const GeneratorSettings& settings) {
    const GeneratorSettings s = Clamped(settings);
    scale_->setCurrentIndex(scale_->findData(s.scale));
    root_->setCurrentIndex(s.root % 12);
    // Undoes the sum in Settings: root 45 gives index 9 (A) and octave 45 / 12 - 1 = 2.
    octave_->setValue(s.root / 12 - 1);
    span_->setValue(s.octaves);
    density_->setValue(PercentOf(s.density));
    accent_->setValue(PercentOf(s.accent));
    slide_->setValue(PercentOf(s.slide));
    tie_->setValue(PercentOf(s.tie));
    ratchet_->setValue(PercentOf(s.ratchet));
    sometimes_->setValue(PercentOf(s.sometimes));
    sometimesChance_->setValue(s.sometimesChance);
    for (int line = 0; line < kDrumPatternCount; ++line)
        drums_[line]->setValue(PercentOf(s.drumDensity[line]));
    writeDrums_->setChecked(s.drums != 0);
    // The toggled signal fires only when the check state changes, and the constructor calls this
    // method before connecting it, so the boxes are enabled or disabled explicitly.
    for (QSpinBox* box : drums_)
        box->setEnabled(s.drums != 0);
    // The spin box holds a signed int, so the top bit is dropped: seed 0x80000005 shows as 5, and
    // Settings then returns 5.
    seed_->setValue(int(s.seed & uint32_t(kLargestSeed)));
}

void GeneratorWindow::Generate() {
    BMessage message(msg::gnpt);
    // Without a slot the two fields are left out, rather than sent as -1, and the message names no
    // destination.
    if (slot_ >= 0) {
        message.AddInt32(field::which303, slot_);
        message.AddInt32(field::bank, bank_);
    }
    AddRecord(message, field::generatorSettings, Settings());
    if (hub_ != nullptr)
        hub_->PostMessage(&message);
}

void GeneratorWindow::NewSeed() {
    int value = seed_->value();
    // Draws until the value differs, so a press always gives another seed. The upper bound is
    // exclusive, so kLargestSeed itself can be typed but not drawn.
    while (value == seed_->value())
        value = int(QRandomGenerator::global()->bounded(kLargestSeed));
    seed_->setValue(value);
    Generate();
}
