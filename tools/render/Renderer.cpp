/*
 * Runs an audio file, or the demo phrase when no input is named, through the processor and writes
 * a stereo WAV. render checks the output path and the input, sets up the processor, then streams
 * the input in blocks followed by silence for the tail. Samples go to a hidden temporary file that
 * replaces the target only at the end, so a failure while rendering leaves an existing output as
 * it was. The path of that file is kept in globals, where the signal handler can reach it.
 * Failures leave as CliError and rely on the destructors of the locals in render.
 */
#include "Renderer.h"

#include "DemoPhrase.h"
#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
  #include <io.h>
  // The Windows runtime spells these calls with an underscore; the aliases let the code below use
  // the POSIX names.
  #define unlink _unlink
  #define isatty _isatty
  #define STDERR_FILENO 2
#else
  #include <unistd.h>
#endif

namespace hvn::render
{

namespace
{

// ---- the temporary file, removed even when the run is interrupted ---------------------------

char pendingPath[4096];
// A volatile sig_atomic_t is a type the language lets a signal handler share with the code it
// interrupts.
volatile std::sig_atomic_t hasPending = 0;

#if defined(_WIN32)
constexpr int kCleanupSignals[] = { SIGINT, SIGTERM };
#else
// SIGHUP arrives when the terminal closes; the Windows runtime does not define it, hence two
// lists.
constexpr int kCleanupSignals[] = { SIGINT, SIGTERM, SIGHUP };
#endif

// Keep this to calls that POSIX permits in a handler: no allocation, stdio or JUCE. Restoring the
// default action and raising the signal again makes the process end by that signal, so the parent
// sees an interruption and not a normal exit.
extern "C" void removePendingAndDie (int sig)
{
    if (hasPending)
        unlink (pendingPath);
    std::signal (sig, SIG_DFL);
    std::raise (sig);
}

/** While alive, SIGINT, SIGTERM and SIGHUP delete `file` before the process dies. Ordinary error
    paths are covered by juce::TemporaryFile's destructor. */
struct PendingFileGuard
{
    // There is a single path buffer, so only one guard may be alive at a time.
    explicit PendingFileGuard (const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();
        // The terminator needs a byte too, so the longest path accepted is 4095 bytes.
        if (path.size() >= sizeof (pendingPath))
            throw CliError ("output path is too long", 1);
        std::memcpy (pendingPath, path.c_str(), path.size() + 1);
        // Set after the path is complete, so that the handler cannot act on a half-copied one.
        hasPending = 1;
        for (int sig : kCleanupSignals)
            std::signal (sig, removePendingAndDie);
    }
    // Only the flag is cleared. The handlers stay installed and from then on just end the process.
    ~PendingFileGuard() { hasPending = 0; }
    PendingFileGuard (const PendingFileGuard&) = delete;
    PendingFileGuard& operator= (const PendingFileGuard&) = delete;
};

// ---- tempo and position, as a host would report them ----------------------------------------

struct RenderPlayHead : juce::AudioPlayHead
{
    double bpm = 120.0;
    double sampleRate = 48000.0;
    // First sample of the current block; render sets it before each processBlock call.
    juce::int64 position = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const double seconds = (double) position / sampleRate;
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setTimeInSamples (position);
        info.setTimeInSeconds (seconds);
        // Quarter notes since the start: sample 48000 at 48 kHz is 1 s, which at 120 BPM is
        // position 2.
        info.setPpqPosition (seconds * bpm / 60.0);
        info.setIsPlaying (true);
        return info;
    }
};

// ---- input ----------------------------------------------------------------------------------

juce::File absolute (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

// A null reader marks the demo phrase as the source; otherwise the demo buffer stays empty.
struct Input
{
    std::unique_ptr<juce::AudioFormatReader> reader; // file input
    juce::AudioBuffer<float> demo;                   // or the demo phrase
    int channels = 2;
    juce::int64 length = 0;
    double sampleRate = 48000.0;

    /** Fills the first `channels` channels of `block` with `n` samples from `start`. */
    void read (juce::AudioBuffer<float>& block, juce::int64 start, int n)
    {
        if (reader == nullptr)
        {
            // The demo is always stereo, and its length is an int, so the narrowed start fits.
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, demo, ch, (int) start, n);
            return;
        }
        // For a mono file channel 1 is left as the caller cleared it.
        if (! reader->read (block.getArrayOfWritePointers(), channels, start, n))
            throw CliError ("reading the input failed at sample " + std::to_string (start), 1);
    }
};

Input openInput (const Options& o)
{
    Input in;
    if (o.input.empty())
    {
        // The demo is synthesised at the requested rate, so --rate works here without resampling.
        // The channel count keeps its default of 2.
        in.sampleRate = o.rate.value_or (48000.0);
        in.demo = makeDemoPhrase (in.sampleRate, o.bpm.value_or (120.0));
        in.length = in.demo.getNumSamples();
        return in;
    }

    const auto file = absolute (o.input);
    const auto name = "'" + o.input + "'";
    if (file.isDirectory())
        throw CliError (name + " is a folder, not an audio file", 1);
    if (! file.existsAsFile())
        throw CliError ("cannot open " + name + ": no such file", 1);
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
        throw CliError ("cannot open " + name + ": " + stream->getStatus().getErrorMessage().toStdString(), 1);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    in.reader.reset (formats.createReaderFor (std::move (stream)));
    if (in.reader == nullptr)
        throw CliError (name + " is not a readable WAV or AIFF file", 1);

    in.channels = (int) in.reader->numChannels;
    in.length = in.reader->lengthInSamples;
    in.sampleRate = in.reader->sampleRate;
    if (in.channels < 1 || in.channels > 2)
        throw CliError (name + " has " + std::to_string (in.channels) + " channels; only mono and stereo input is supported", 1);
    // Written as a negated range so that a NaN rate is refused as well.
    if (! (in.sampleRate >= 8000.0 && in.sampleRate <= 384000.0))
        throw CliError (name + " has an unsupported sample rate (" + std::to_string (in.sampleRate) + " Hz)", 1);
    if (in.length <= 0)
        throw CliError (name + " contains no audio", 1);
    // For a file, --rate can only confirm the file's own rate. A mismatch counts as a command-line
    // error and keeps exit code 2.
    if (o.rate && *o.rate != in.sampleRate)
        throw CliError (name + " is at " + juce::String (in.sampleRate).toStdString() + " Hz and brimvale-render does not resample; "
                        "drop --rate or convert the file first");
    return in;
}

// ---- output ---------------------------------------------------------------------------------

juce::File checkedOutput (const Options& o)
{
    const auto file = absolute (o.output);
    const auto name = "'" + o.output + "'";
    if (file.isDirectory())
        throw CliError ("output " + name + " is a folder");
    if (! file.hasFileExtension ("wav;wave"))
        throw CliError ("output " + name + " must be a .wav file");
    if (! file.getParentDirectory().isDirectory())
        throw CliError ("the folder of output " + name + " does not exist", 1);

    if (! o.input.empty())
    {
        std::error_code error;
        const auto in = std::filesystem::path (absolute (o.input).getFullPathName().toStdString());
        const auto out = std::filesystem::path (file.getFullPathName().toStdString());
        // Compares the files themselves and not their spelling, so a link or a relative path to
        // the input is caught. When the output does not exist yet, the call reports false and the
        // name is accepted.
        if (std::filesystem::equivalent (in, out, error))
            throw CliError ("output " + name + " is the input file; choose another output name");
    }
    return file;
}

void setPlain (BrimvaleProcessor& processor, const std::string& id, float plain)
{
    auto* p = processor.tree().getParameter (juce::String (id));
    if (p == nullptr)
        throw CliError ("the processor has no parameter '" + id + "'", 1);
    // The parameter takes a normalised value from 0 to 1, so the plain value is first snapped to
    // the parameter's own range and step and then converted.
    p->setValueNotifyingHost (p->convertTo0to1 (p->getNormalisableRange().snapToLegalValue (plain)));
}

void applySettings (BrimvaleProcessor& processor, const SettingsPlan& plan)
{
    // The order decides who wins: the preset is the base, --engine overrides its engine, and the
    // --set values come last, in the order typed.
    if (plan.preset >= 0)
        processor.setCurrentProgram (plan.preset);
    if (plan.engine)
        setPlain (processor, "engine", (float) *plan.engine);
    for (const auto& v : plan.values)
        setPlain (processor, hvn::params::table()[(size_t) v.index].id, v.plain);
}

struct Progress
{
    bool enabled = false;
    int shown = -1;

    void update (juce::int64 done, juce::int64 total)
    {
        if (! enabled || total <= 0)
            return;
        // Capped at 100. 24000 of 48000 samples gives 50; the product is formed in 64 bits before
        // the division.
        const int percent = (int) std::min<juce::int64> (100, done * 100 / total);
        // Prints only when the whole percentage changes; the initial -1 lets 0% appear.
        if (percent != shown)
        {
            shown = percent;
            std::fprintf (stderr, "\rrendering %3d%%", percent);
            std::fflush (stderr);
        }
    }
    void finish()
    {
        // Ends the line that the carriage returns kept rewriting, and only if something was shown.
        if (enabled && shown >= 0)
            std::fprintf (stderr, "\n");
    }
};

std::string decibels (float gain)
{
    char buf[32];
    // Silence is handled first because its logarithm is not finite. A gain of 0.5 prints as -6.0
    // dBFS, 2.0 as +6.0 dBFS.
    if (gain <= 0.0f)
        return "-inf dBFS";
    std::snprintf (buf, sizeof (buf), "%+.1f dBFS", 20.0 * std::log10 ((double) gain));
    return buf;
}

} // namespace

void render (const Options& o, const SettingsPlan& plan)
{
    // Both checks come before the processor is built, so a bad path costs no set-up.
    const auto outputFile = checkedOutput (o);
    auto input = openInput (o);
    const double rate = input.sampleRate;

    BrimvaleProcessor processor;
    processor.setNonRealtime (true);
    if (input.channels == 1)
    {
        // A mono file goes in as mono; the processor spreads it to both channels itself.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        // The bus layout has to be settled before prepareToPlay.
        if (! processor.setBusesLayout (layout))
            throw CliError ("the processor refused a mono input bus", 1);
    }
    // Applied before prepareToPlay, so that the processor prepares with the chosen settings.
    applySettings (processor, plan);

    RenderPlayHead playHead;
    playHead.bpm = o.bpm.value_or (120.0);
    playHead.sampleRate = rate;
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (rate, o.block);
    processor.prepareToPlay (rate, o.block);

    // The temporary file sits beside the target, so the final step is a move within one folder. It
    // is declared before the guard and the writer: when an exception unwinds, the writer closes
    // the file first and this destructor then deletes it.
    juce::TemporaryFile temp (outputFile, juce::TemporaryFile::useHiddenFile);
    // Registered before the stream creates the file, which leaves no moment when an interrupt
    // would leave it behind.
    PendingFileGuard guard (temp.getFile());
    auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
    if (! stream->openedOk())
        throw CliError ("cannot write in the folder of '" + o.output + "': " + stream->getStatus().getErrorMessage().toStdString(), 1);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, 2, o.floatOutput ? 32 : 24, {}, 0));
    // A failed call does not take the stream, so the unique_ptr still owns it here. It is released
    // only after success, or it would be deleted twice.
    if (writer == nullptr)
        throw CliError ("cannot create a WAV writer for " + std::to_string ((int) rate) + " Hz", 1);
    auto* fileStream = stream.release(); // the writer owns it now

    Progress progress;
    // Without --progress the display needs a terminal and more than 30 s of input, which is
    // 1440000 samples at 48 kHz.
    progress.enabled = o.progress || (isatty (STDERR_FILENO) && input.length > (juce::int64) (30.0 * rate));

    juce::AudioBuffer<float> block (2, o.block);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    juce::int64 written = 0;

    auto runBlock = [&] (int n, bool fromInput) {
        // The view shares the memory of block and owns nothing, so n must not exceed o.block.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
        // Processing happens in place, so block still holds the previous output. Clearing it
        // provides the silence for the tail and the empty second channel for mono input.
        view.clear();
        if (fromInput)
            input.read (view, written, n);
        playHead.position = written;
        processor.processBlock (view, midi);

        for (int ch = 0; ch < 2; ++ch)
        {
            const float* s = view.getReadPointer (ch);
            for (int i = 0; i < n; ++i)
            {
                // Tested before the block reaches the writer; the exception then discards the
                // temporary file.
                if (! std::isfinite (s[i]))
                    throw CliError ("the processor produced an invalid sample at " + std::to_string ((double) (written + i) / rate)
                                        + " s; nothing was written",
                                    1);
                peak = std::max (peak, std::abs (s[i]));
            }
        }
        if (! writer->writeFromAudioSampleBuffer (view, 0, n))
            throw CliError ("writing '" + o.output + "' failed (disk full?)", 1);
        written += n;
    };

    // The tail estimate before the first block only sizes the progress display; the real tail is
    // asked for after the input, once the processor has seen the host tempo.
    auto tailSamples = [&] {
        // A tail given by the user is taken as it is; the processor's own figure is held between 1
        // and 20 s. A reported 35 s becomes 20 s, or 960000 samples at 48 kHz.
        const double seconds = o.tail ? *o.tail : std::clamp (processor.getTailLengthSeconds(), 1.0, 20.0);
        return (juce::int64) std::llround (seconds * rate);
    };
    const juce::int64 estimatedTotal = input.length + tailSamples();

    while (written < input.length)
    {
        // The last input block may be short: 1000 samples with a block of 512 run as 512 and 488.
        // The tail then starts a block of its own.
        runBlock ((int) std::min<juce::int64> (o.block, input.length - written), true);
        progress.update (written, estimatedTotal);
    }
    const juce::int64 total = input.length + tailSamples();
    while (written < total)
    {
        runBlock ((int) std::min<juce::int64> (o.block, total - written), false);
        progress.update (written, total);
    }
    progress.finish();

    processor.releaseResources();
    processor.setPlayHead (nullptr);

    // The writer is flushed before the stream, so that the status read below covers the header as
    // well as the samples.
    writer->flush(); // rewrites the header with the final length
    fileStream->flush();
    if (fileStream->getStatus().failed())
        throw CliError ("writing '" + o.output + "' failed: " + fileStream->getStatus().getErrorMessage().toStdString(), 1);
    // Deletes the stream along with the writer, which closes the file before it is moved.
    // fileStream must not be used after this.
    writer.reset();
    if (! temp.overwriteTargetFileWithTemporary())
        throw CliError ("cannot move the finished file into place as '" + o.output + "'", 1);

    // The peak is measured on the float samples before conversion, so it can exceed 1.0 although
    // the 24-bit file cannot.
    if (! o.floatOutput && peak > 1.0f)
        warn ("the output peaks at " + decibels (peak) + " and is clipped in the 24-bit file; use --float or lower 'output'");

    std::printf ("wrote %s: %.2f s at %g Hz, %s (%.2f s input + %.2f s tail), peak %s\n", o.output.c_str(),
                 (double) written / rate, rate, o.floatOutput ? "32-bit float" : "24-bit", (double) input.length / rate,
                 (double) (written - input.length) / rate, decibels (peak).c_str());
}

} // namespace hvn::render
