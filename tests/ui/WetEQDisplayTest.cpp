// The wet-EQ panel: its handles driven by real pointer and wheel input on a real window, host
// changes reaching the curve on the panel's own tick, the curve against the EQ's actual filtering,
// and pictures of the panel with pink noise through the default Digital engine.

#include "EditorFixture.h"
#include "XDisplay.h"

#include "WetEq.h"
#include "ui/EditorPalette.h"

#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <iostream>
#include <random>

namespace pal = hvn::EditorPalette;

namespace
{

template <class Condition>
bool runUntil (Condition done, int timeoutMs = 1000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pumpMessages (5);
    }
    return true;
}

juce::File outputDir()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("BRIMVALE_TEST_OUTPUT", {});
    auto dir = env.isNotEmpty() ? juce::File (env) : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brimvale-test-output");
    dir.createDirectory();
    return dir;
}

/** What a host sees of the parameter gestures. */
struct GestureLog : juce::AudioProcessorListener
{
    std::vector<int> begun, ended;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begun.push_back (index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ended.push_back (index); }
};

/** The wheel steps the panel was given. */
struct WheelLog : juce::MouseListener
{
    std::vector<float> deltas;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& w) override { deltas.push_back (w.deltaY); }
};

/** One band as the parameters set it: type 1 is the shelf (bands 1 and 3). */
struct BandSetting
{
    bool on;
    float type, freq, gain, q;
};

/** The gain in dB of the three wet-EQ bands, prepared at 48 kHz with these settings, for a sine
    at hz: measured on their actual output, over a whole number of periods after a settling second. */
double measuredEqGainDb (const std::array<BandSetting, 3>& settings, double hz)
{
    constexpr double sr = 48000.0;
    std::array<hvn::WetEqBand, 3> bands;
    for (int b = 0; b < 3; ++b)
    {
        const auto& s = settings[(size_t) b];
        bands[(size_t) b].setTargets (hvn::WetEqBand::shapeFor (b, s.type > 0.5f), s.freq, s.on ? s.gain : 0.0f, s.q);
        bands[(size_t) b].prepare (sr);
    }
    const int settle = 48000;
    const int periods = std::max (1, (int) std::floor (24000.0 * hz / sr));
    const int span = (int) std::lround (periods * sr / hz);
    std::complex<double> in, out;
    for (int i = 0; i < settle + span; ++i)
    {
        const double phase = juce::MathConstants<double>::twoPi * hz * i / sr;
        const float x = (float) std::sin (phase);
        float y = x;
        for (auto& band : bands)
        {
            band.tick();
            y = band.process (y, 0);
        }
        if (i >= settle)
        {
            const auto e = std::polar (1.0, -phase);
            in += (double) x * e;
            out += (double) y * e;
        }
    }
    return 20.0 * std::log10 (std::abs (out) / std::abs (in));
}

/** Pink noise (Paul Kellet's economy filter over white noise). */
testing_support::Stereo pinkNoise (size_t n, float level, unsigned seed)
{
    testing_support::Stereo s (n);
    std::minstd_rand rng (seed);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    for (auto* channel : { &s.left, &s.right })
    {
        float b0 = 0, b1 = 0, b2 = 0;
        for (auto& v : *channel)
        {
            const float w = white (rng);
            b0 = 0.99765f * b0 + w * 0.0990460f;
            b1 = 0.96300f * b1 + w * 0.2965164f;
            b2 = 0.57000f * b2 + w * 1.0526913f;
            v = level * 0.25f * (b0 + b1 + b2 + w * 0.1848f);
        }
    }
    return s;
}

} // namespace

class WetEqWindowTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (! uitest::haveDisplay())
            GTEST_SKIP() << "no X server";
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        ASSERT_TRUE (runUntil ([&] { return editor->isShowing() && editor->getPeer() != nullptr; }));
        if (! uitest::movePointer (1, 1))
            GTEST_SKIP() << "the X server has no test extension for input";
        pumpMessages (50);
    }

    void TearDown() override
    {
        if (editor != nullptr && editor->isOnDesktop())
            editor->removeFromDesktop();
        EditorTest::TearDown();
    }

    WetEQDisplay& display() { return Probe::display (*editor); }

    juce::Point<int> screenOf (juce::Point<float> local) { return display().localPointToGlobal (local).roundToInt(); }
    juce::Point<float> localOf (juce::Point<int> screen) { return display().getLocalPoint (nullptr, screen).toFloat(); }

    static void step() { pumpMessages (40); }
    static void moveTo (juce::Point<int> p)
    {
        uitest::movePointer (p.x, p.y);
        step();
        // A busy machine may deliver the motion late: wait until the framework has seen the
        // pointer arrive (up to two seconds), so that what follows happens where it should.
        const auto deadline = juce::Time::getMillisecondCounter() + 2000;
        const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        while (mouse.getScreenPosition().roundToInt() != p && juce::Time::getMillisecondCounter() < deadline)
            pumpMessages (10);
    }
    static void button (int b, bool down)
    {
        uitest::pressButton (b, down);
        step();
        // A busy machine may deliver the event late: for the left button, wait until the window
        // has seen it (up to two seconds).
        const auto deadline = juce::Time::getMillisecondCounter() + 2000;
        while (b == 1 && juce::ModifierKeys::currentModifiers.isLeftButtonDown() != down
               && juce::Time::getMillisecondCounter() < deadline)
            pumpMessages (10);
    }

    float value (const char* id) const { return processor->paramValue (id); }
};

TEST_F (WetEqWindowTest, DragWheelAndDoubleClickSetTheBandsParameters)
{
    auto& d = display();
    GestureLog gestures;
    processor->addListener (&gestures);
    WheelLog wheel;
    d.addMouseListener (&wheel, false);

    // Press the low band's handle: it becomes the selected band, in the panel and the strips, and
    // the host sees gestures open on its frequency and gain.
    const auto press = screenOf (d.handlePosition (0));
    const auto at = localOf (press);
    moveTo (press);
    button (1, true);
    EXPECT_EQ (d.getSelectedBand(), 0);
    EXPECT_EQ (Probe::selectedBand (*editor), 0);
    EXPECT_EQ (gestures.begun.size(), 2u);

    // A plain drag: frequency and gain follow the pointer through the axis mappings. (Each
    // check waits up to a second for the drag to arrive: a busy machine delivers it late.)
    const auto dragTo = [&] (juce::Point<int> p, float freq, float gain) {
        moveTo (p);
        runUntil ([&] { return std::abs (value ("eq1_freq") - freq) <= 0.002f * freq && std::abs (value ("eq1_gain") - gain) <= 0.01f; });
        EXPECT_NEAR (value ("eq1_freq"), freq, 0.002f * freq);
        EXPECT_NEAR (value ("eq1_gain"), gain, 0.01f);
    };
    dragTo (press + juce::Point<int> (120, -50), d.frequencyOfX (at.x + 120.0f), d.gainOfY (at.y - 50.0f));

    // With shift, a tenth of the movement from the press point.
    uitest::pressShift (true);
    dragTo (press + juce::Point<int> (200, 100), d.frequencyOfX (at.x + 20.0f), d.gainOfY (at.y + 10.0f));
    uitest::pressShift (false);

    // Beyond the top-left corner: 20 Hz and +18 dB at most.
    dragTo (screenOf ({ -40.0f, -40.0f }), 20.0f, 18.0f);
    EXPECT_FLOAT_EQ (value ("eq1_freq"), 20.0f);
    EXPECT_FLOAT_EQ (value ("eq1_gain"), 18.0f);
    button (1, false);
    EXPECT_EQ (gestures.ended.size(), 2u);
    EXPECT_EQ (gestures.begun, gestures.ended);
    const auto& eq1Freq = *processor->tree().getParameter ("eq1_freq");
    EXPECT_NE (std::find (gestures.begun.begin(), gestures.begun.end(), eq1Freq.getParameterIndex()), gestures.begun.end());

    // The band-1 frequency knob agrees (it is bound to the same parameter).
    pumpMessages (50);
    EXPECT_FLOAT_EQ ((float) Probe::bandKnob (*editor, 0, 0).getSlider().getValue(), 20.0f);

    // The wheel over the mid handle: Q moves by 0.3 per unit of wheel; off a handle it does nothing.
    const float q0 = value ("eq2_q");
    moveTo (screenOf (d.handlePosition (1)));
    button (4, true);
    button (4, false);
    ASSERT_EQ (wheel.deltas.size(), 1u);
    EXPECT_NEAR (value ("eq2_q"), q0 + 0.3f * wheel.deltas[0], 1e-3f);
    moveTo (screenOf ({ 600.0f, 40.0f }));
    button (5, true);
    button (5, false);
    EXPECT_NEAR (value ("eq2_q"), q0 + 0.3f * wheel.deltas[0], 1e-3f);

    // A double-click on the high band's handle, moved there by the host, resets its gain.
    set ("eq3_gain", 9.0f);
    for (int i = 0; i < 5; ++i) // the handle follows on the panel's own tick, late on a busy machine
        step();
    const auto high = screenOf (d.handlePosition (2));
    moveTo (high);
    for (int i = 0; i < 2; ++i)
    {
        uitest::pressButton (1, true);
        pumpMessages (15);
        uitest::pressButton (1, false);
        pumpMessages (15);
    }
    step();
    runUntil ([&] { return value ("eq3_gain") == 0.0f; });
    EXPECT_FLOAT_EQ (value ("eq3_gain"), 0.0f);
    EXPECT_EQ (d.getSelectedBand(), 2);

    d.removeMouseListener (&wheel);
    processor->removeListener (&gestures);
}

TEST_F (WetEqWindowTest, HostChangesReachTheCurveAndTheSpectrumOnTheNextTick)
{
    auto& d = display();
    const int column = juce::roundToInt (d.xOfFrequency (1200.0f));
    ASSERT_TRUE (runUntil ([&] { return ! d.spectrum().empty(); }, 500)) << "the panel's own timer copies the spectrum";
    EXPECT_NEAR (d.curve()[(size_t) column], 0.0f, 1e-9f);

    set ("eq2_gain", 12.0f);
    EXPECT_TRUE (runUntil ([&] { return std::abs (d.curve()[(size_t) column] - 12.0f) < 0.05f; }, 3 * WetEQDisplay::tickMs + 200));
    EXPECT_EQ (d.handlePosition (1).y, d.yOfGain (12.0f));

    // Audio through the processor shows up in the panel's copy of the spectrum.
    const auto noise = pinkNoise (48000 * 2, 0.25f, 3); // longer than the default repeat time
    (void) testing_support::render (*processor, noise, 512);
    EXPECT_TRUE (runUntil ([&] { return d.spectrum()[50] > AnalysisFeed::floorDb; }, 500));
}

TEST_F (EditorTest, CurveIsTheWetEqsOwnResponse)
{
    auto& d = Probe::display (*editor);
    ASSERT_EQ (d.getWidth(), 820);
    const std::array<std::array<BandSetting, 3>, 3> cases { {
        { { { true, 1, 150, 6, 0.707f }, { true, 0, 1200, -9, 2 }, { true, 1, 7000, 4, 0.707f } } },
        { { { true, 0, 80, 12, 0.5f }, { true, 1, 500, 3, 8 }, { false, 0, 12000, -12, 1 } } }, // band 2 is a bell whatever its type
        { { { false, 1, 150, 6, 1 }, { true, 0, 1200, 0, 5 }, { false, 1, 7000, -6, 1 } } },  // off, or at 0 dB: flat
    } };
    for (size_t c = 0; c < cases.size(); ++c)
    {
        SCOPED_TRACE (c);
        for (int b = 0; b < 3; ++b)
        {
            const auto& s = cases[c][(size_t) b];
            const auto n = std::to_string (b + 1);
            set (("eq" + n + "_on").c_str(), s.on ? 1.0f : 0.0f);
            set (("eq" + n + "_type").c_str(), s.type);
            set (("eq" + n + "_freq").c_str(), s.freq);
            set (("eq" + n + "_gain").c_str(), s.gain);
            set (("eq" + n + "_q").c_str(), s.q);
        }
        d.refresh();
        const auto& curve = d.curve();
        ASSERT_EQ (curve.size(), 820u);
        for (int column : { 0, 90, 240, 400, 520, 640, 760, 819 })
        {
            const double hz = d.frequencyOfX ((float) column);
            EXPECT_NEAR (curve[(size_t) column], measuredEqGainDb (cases[c], hz), 0.05) << "column " << column << ", " << hz << " Hz";
        }
        if (c == 2)
        {
            for (float v : curve)
                ASSERT_NEAR (v, 0.0f, 1e-9f) << "bands off or at 0 dB contribute nothing";
        }
    }
}

TEST_F (EditorTest, StackedHandlesPickTheHigherBand)
{
    auto& d = Probe::display (*editor);
    for (const char* id : { "eq1_freq", "eq2_freq", "eq3_freq" })
        set (id, 1000.0f);
    set ("eq3_on", 0.0f); // switched-off bands are hit like the others
    const auto spot = d.handlePosition (0);
    EXPECT_EQ (d.bandAt (spot), 2);
    EXPECT_EQ (d.bandAt (spot + juce::Point<float> (0.0f, 14.0f)), 2);
    EXPECT_EQ (d.bandAt (spot + juce::Point<float> (0.0f, 14.5f)), -1);
    set ("eq3_freq", 7000.0f);
    EXPECT_EQ (d.bandAt (spot), 1);
}

TEST_F (EditorTest, PanelPicturesWithPinkNoiseAndItsPaintCost)
{
    auto& d = Probe::display (*editor);
    struct Shot
    {
        const char* file;
        std::array<float, 3> gains;
        bool midOn;
    };
    const Shot shots[] {
        { "flat", { 0, 0, 0 }, true },
        { "boost", { 9, 6, 9 }, true },
        { "cut", { -9, -6, -9 }, true },
        { "mid-off", { 0, 12, 0 }, false },
    };
    // Nothing published yet: the panel looks as it does with no copy at all (no line along the
    // bottom of the plot).
    {
        const auto none = d.createComponentSnapshot (d.getLocalBounds(), true, 1.0f);
        d.refresh();
        ASSERT_FALSE (d.spectrum().empty());
        const auto floor = d.createComponentSnapshot (d.getLocalBounds(), true, 1.0f);
        for (int x = 0; x < d.getWidth(); x += 7)
            for (int y = 0; y < d.getHeight(); y += 3)
                ASSERT_EQ (none.getPixelAt (x, y), floor.getPixelAt (x, y)) << x << ", " << y;
    }

    const auto dir = outputDir();
    unsigned seed = 1;
    for (const auto& shot : shots)
    {
        SCOPED_TRACE (shot.file);
        set ("eq1_gain", shot.gains[0]);
        set ("eq2_gain", shot.gains[1]);
        set ("eq3_gain", shot.gains[2]);
        set ("eq2_on", shot.midOn ? 1.0f : 0.0f);
        (void) testing_support::render (*processor, pinkNoise (48000 * 3, 0.25f, seed++), 512);
        d.refresh();

        const auto image = d.createComponentSnapshot (d.getLocalBounds(), true, 1.0f);
        const auto file = dir.getChildFile (juce::String ("eq-display-") + shot.file + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

        // The curve is drawn where it says, in its own light grey (the spectrum's blue and the
        // dark background have far less red), between two handles.
        const int column = juce::roundToInt (d.xOfFrequency (3000.0f));
        const int y = juce::roundToInt (d.yOfGain (d.curve()[(size_t) column]));
        int red = 0;
        for (int dy = -2; dy <= 2; ++dy)
            red = std::max (red, (int) image.getPixelAt (column, y + dy).getRed());
        EXPECT_GT (red, 140) << "curve at column " << column << ", y " << y;
        EXPECT_LT (image.getPixelAt (column, y + 12).getRed(), 90) << "and nothing as bright beside it";
        EXPECT_FALSE (d.spectrum().empty());
        EXPECT_GT (d.spectrum()[20], -90.0f) << "the noise reached the analyser";
    }
    {
        const auto whole = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto file = dir.getChildFile ("eq-display-editor.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (whole, out));
    }

    // One full repaint of the panel (the best of a few runs, as the machine is shared).
    juce::Image canvas (juce::Image::ARGB, d.getWidth(), d.getHeight(), true);
    double best = 1e9;
    for (int run = 0; run < 40; ++run)
    {
        juce::Graphics g (canvas);
        const auto start = std::chrono::steady_clock::now();
        d.paintEntireComponent (g, true);
        best = std::min (best, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    std::cout << "full repaint of the EQ panel: " << best << " ms" << std::endl;
    RecordProperty ("eq_display_paint_ms", std::to_string (best));
    EXPECT_LT (best, 2.0);
}
