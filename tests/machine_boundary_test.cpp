// The machine as the host sees it: exports, tables, Init, hand-overs, Destroy.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "harmony/scales.h"
#include "machine_fixture.h"
#include "tests/signal_path_access.h"

namespace zk {
namespace {

using test::BuiltLibrary;
using test::MakeMachine;

// An adapter and callbacks that record every call, to see what the machine hands over.
struct Call {
    // Number of the adapter slot that was called, as each override passes it to Note; DeleteSelf
    // records itself as 1.
    int operation;
    std::vector<HostValue> values;
};

// The calls go into a vector owned by the test, not by the adapter, so the record of the deletion
// can still be read when the adapter is gone.
class RecordingAdapter final : public HostInputAdapter {
public:
    explicit RecordingAdapter(std::vector<Call>& calls) : calls_(calls) {}
    // Records first, because calls_ is a member and ends with the destructor. Bit 0 of the flags
    // asks for the memory to be freed too: 1 destroys and frees, 0 would only destroy.
    void* DeleteSelf(unsigned flags) override {
        calls_.push_back({1, {static_cast<HostValue>(flags)}});
        this->~RecordingAdapter();
        if ((flags & 1) != 0) ::operator delete(this);
        return this;
    }
    HostValue Operation2(HostValue a, HostValue b) override { return Note(2, {a, b}); }
    HostValue Operation3(HostValue a) override { return Note(3, {a}); }
    HostValue Operation4(HostValue a, HostValue b) override { return Note(4, {a, b}); }
    HostValue Operation5(HostValue a, HostValue b) override { return Note(5, {a, b}); }
    HostValue Operation6(HostValue a, HostValue b, HostValue c) override { return Note(6, {a, b, c}); }
    // Note gives 107 here, so the hand-over answers true; the case table below expects that as 1.
    bool ProcessAudio(HostValue a, HostValue b, HostValue c) override { return Note(7, {a, b, c}) != 0; }
    bool ProcessAudioExtended(HostValue a, HostValue b, HostValue c, HostValue d) override {
        return Note(8, {a, b, c, d}) != 0;
    }
    void Init(HostValue a) override { Note(9, {a}); }
    void Operation10(HostValue a) override { Note(10, {a}); }

private:
    // Private, so that a test cannot delete the adapter directly and DeleteSelf stays the one way
    // to end it.
    ~RecordingAdapter() = default;
    // The result is derived from the slot number, for instance 102 from Operation2, so a caller
    // that returns it unchanged also proves which slot it reached.
    HostValue Note(int operation, std::vector<HostValue> values) {
        calls_.push_back({operation, std::move(values)});
        return 100 + operation;
    }
    std::vector<Call>& calls_;
};

// Both sessions stay alive while their addresses are compared; if the first were destroyed
// earlier, the second could be given the same memory and the comparison would mean nothing.
TEST(MachineBoundary, GetInfoGivesOneDescriptorAndCreateMachineIndependentMachines) {
    const PluginLibrary& library = BuiltLibrary();
    ASSERT_NE(library.getInfo, nullptr);
    EXPECT_EQ(library.getInfo(), library.getInfo());
    HostSession first(library), second(library);
    ASSERT_TRUE(first.Create());
    ASSERT_TRUE(second.Create());
    EXPECT_NE(first.machine, second.machine);
    first.Init();
    second.Init();
    EXPECT_NE(first.callbacks.lastAdapter, second.callbacks.lastAdapter);
    EXPECT_NE(first.Extension(), second.Extension());
}

// The order matters to a host: the adapter must exist and know its machine before the extension is
// registered, and its own Init comes last. The log must hold exactly these three events, so an
// additional logged call fails the test too.
TEST(MachineBoundary, InitCreatesAdapterThenRegistersExtensionThenInitialisesAdapter) {
    HostSession session(BuiltLibrary());
    ASSERT_TRUE(session.Create());
    session.Init(77);
    ASSERT_EQ(session.log.size(), 3u);
    EXPECT_EQ(session.log[0].kind, HostEvent::kCreateInputAdapter);
    EXPECT_EQ(session.log[0].values[0], -1);
    EXPECT_EQ(session.log[0].values[1], -1);
    EXPECT_EQ(session.log[1].kind, HostEvent::kRegisterExtension);
    EXPECT_TRUE(session.log[1].adapterKnewMachine);
    auto* adapted = static_cast<AdaptedMachine*>(session.machine);
    // The log keeps the registered extension's address as a HostValue, so it is cast back to a
    // pointer before the comparison.
    EXPECT_EQ(reinterpret_cast<MachineExtension*>(session.log[1].values[0]), adapted->GetExtension());
    EXPECT_EQ(session.log[2].kind, HostEvent::kAdapterInit);
    EXPECT_EQ(session.log[2].values[0], 77);
    EXPECT_EQ(session.callbacks.lastAdapter->machine, session.machine);
}

TEST(MachineBoundary, HandOversReachTheirAdapterOperationsUnchanged) {
    // Declared before the machine, so it is destroyed after it. When an ASSERT leaves the test
    // early, the machine still deletes the adapter, and that call is written into this vector.
    std::vector<Call> calls;
    auto machine = MakeMachine();
    auto* adapter = new RecordingAdapter(calls);
    // Init is skipped here, so the adapter is put in by hand, in the machine for the main table
    // and in the extension for its own. From then on the machine owns it and deletes it.
    machine->inputAdapter = adapter;
    machine->extension.adapter = adapter;
    MachineExtension& extension = machine->extension;
    AdaptedMachine& table = *machine;
    struct Case {
        const char* name;
        std::function<HostValue()> call;
        int adapterOperation;
        std::vector<HostValue> values;
        HostValue result;
    };
    // Slot numbers differ between the tables: the extension's 7 goes to the adapter's 6, and its 9
    // to the adapter's 5. Each case uses its own argument values, so swapped or dropped arguments
    // show. Main 7 returns nothing, so its lambda supplies the 0.
    const Case cases[] = {
        {"main 4", [&] { return HostValue{table.ProcessAudio(1, 2, 3)}; }, 7, {1, 2, 3}, 1},
        {"main 5", [&] { return HostValue{table.ProcessAudioExtended(4, 5, 6, 7)}; }, 8, {4, 5, 6, 7}, 1},
        {"main 7", [&] { table.Operation7(9); return HostValue{0}; }, 10, {9}, 0},
        {"extension 4", [&] { return extension.Operation4(11, 12); }, 2, {11, 12}, 102},
        {"extension 5", [&] { return extension.Operation5(13); }, 3, {13}, 103},
        {"extension 6", [&] { return extension.Operation6(14, 15); }, 4, {14, 15}, 104},
        {"extension 7", [&] { return extension.Operation7(16, 17, 18); }, 6, {16, 17, 18}, 106},
        {"extension 9", [&] { return extension.Operation9(19, 20); }, 5, {19, 20}, 105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the size check proves one hand-over makes exactly one
        // adapter call.
        calls.clear();
        EXPECT_EQ(c.call(), c.result);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].operation, c.adapterOperation);
        EXPECT_EQ(calls[0].values, c.values);
    }
    // Resetting the pointer runs MachineDeleter, which calls Destroy(1). The adapter must then see
    // a single DeleteSelf with flags 1, meaning that its memory is freed as well.
    calls.clear();
    machine.reset();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, 1);
    EXPECT_EQ(calls[0].values, std::vector<HostValue>{1});
}

// These slots do no work but must still give a fixed answer. Zero, a negative and a large argument
// are tried on the extension's slots to show that the answer does not depend on the input.
TEST(MachineBoundary, UnnamedOperationsGiveTheirConstants) {
    auto machine = MakeMachine();
    HostMachineBase& base = *machine;
    MachineExtension& extension = machine->extension;
    EXPECT_FALSE(base.Operation12(5));
    EXPECT_EQ(base.Operation16(), 0);
    EXPECT_FALSE(base.Operation17(1, 2, 3));
    EXPECT_EQ(base.Operation19(7), -1);
    for (HostValue v : {HostValue{0}, HostValue{-1}, HostValue{12345}}) {
        EXPECT_EQ(extension.Operation1(v), 0);
        EXPECT_EQ(extension.Operation17(v), 0);
        EXPECT_EQ(extension.Operation24(v), 0);
        EXPECT_FALSE(extension.Operation2(v));
        EXPECT_FALSE(extension.Operation21(v));
        EXPECT_FALSE(extension.Operation28(v));
        EXPECT_FALSE(extension.Operation10(v, v, v));
    }
    EXPECT_FALSE(extension.Operation27());
    EXPECT_FALSE(extension.Operation36());
    EXPECT_EQ(extension.GetDelay(), 2048);
    EXPECT_EQ(base.DescribeParameterValue(6, 1), nullptr);
}

// A host may ask for the delay as soon as the machine exists, so the value must not depend on
// anything Init sets up.
TEST(MachineBoundary, GetDelayIs2048BeforeInitAndAfter) {
    HostSession session(BuiltLibrary());
    ASSERT_TRUE(session.Create());
    auto* adapted = static_cast<AdaptedMachine*>(session.machine);
    EXPECT_EQ(adapted->GetExtension()->GetDelay(), 2048);
    session.Init();
    EXPECT_EQ(session.Extension()->GetDelay(), 2048);
}

// Without Init no adapter was created, so destroying leaves the log empty. After Init the last
// event must be the adapter's deletion with flags 1.
TEST(MachineBoundary, DestroyWorksInEveryStateAndDeletesTheAdapterOnce) {
    {
        HostSession session(BuiltLibrary());
        ASSERT_TRUE(session.Create());
        session.Destroy();
        EXPECT_TRUE(session.log.empty());
    }
    HostSession session(BuiltLibrary());
    ASSERT_TRUE(session.Create());
    session.Init();
    session.Destroy();
    ASSERT_EQ(session.log.back().kind, HostEvent::kAdapterDeleted);
    EXPECT_EQ(session.log.back().values[0], 1);
}

TEST(MachineBoundary, AHostWithoutAdapterGetsHandOversThatDoNothing) {
    HostSession session(BuiltLibrary());
    ASSERT_TRUE(session.Create());
    // Has to be set before Init, which is when the machine asks for its adapter.
    session.callbacks.giveNoAdapter = true;
    session.Init();
    auto* adapted = static_cast<AdaptedMachine*>(session.machine);
    EXPECT_EQ(adapted->inputAdapter, nullptr);
    float samples[4] = {1, 2, 3, 4};
    EXPECT_FALSE(session.ProcessMono(samples, 4));
    EXPECT_FALSE(session.ProcessStereo(samples, 2));
    EXPECT_EQ(session.Extension()->Operation4(1, 2), 0);
    EXPECT_EQ(session.Extension()->Operation9(1, 2), 0);
    // This slot returns nothing, so the check is simply that the call comes back although there is
    // no adapter to forward to.
    session.machine->Operation7(1);
}

// The value pointers must lead to the machine's own parameter storage, since a host writes its
// bytes through them. The output ring starts with 2048 samples and the input ring empty, which
// matches the delay that GetDelay reports.
TEST(MachineBoundary, ConstructionGivesDefaultsAndAResetSignalPath) {
    auto machine = MakeMachine();
    EXPECT_EQ(machine->globalValues, &machine->globalParams);
    EXPECT_EQ(machine->trackValues, machine->trackParams);
    EXPECT_EQ(machine->statusWindow.load(), nullptr);
    EXPECT_EQ(machine->inputAdapter, nullptr);
    const Settings& s = machine->signalPath.CurrentSettings();
    EXPECT_EQ(s.PitchDtct, 1);
    EXPECT_EQ(s.Mode, 1);
    EXPECT_EQ(s.Root, 0);
    EXPECT_EQ(s.Scale, 0);
    EXPECT_EQ(s.ScaleShift, 0);
    EXPECT_EQ(s.VonkHack, 1);
    // Scale 0 has to be resolved to its table entry during construction, before any parameters are
    // applied.
    EXPECT_EQ(s.scaleOffsets, ScaleTable[0].offsets);
    EXPECT_EQ(s.scaleSteps, 7);
    EXPECT_EQ(machine->signalPath.TrackCount(), 0);
    EXPECT_EQ(machine->signalPath.inputRing.Fill(), 0);
    EXPECT_EQ(machine->signalPath.outputRing.Fill(), 2048);
    EXPECT_EQ(machine->signalPath.Voices().voiceAmplitude[15], 1.0f);
    EXPECT_EQ(machine->signalPath.rotors.rotorRe[3][100], 1.0f);
}

TEST(MachineBoundary, TransformArraysAreAlignedForTheSharedPlans) {
    auto machine = MakeMachine();
    for (const float* array : {machine->signalPath.analysisFrame, machine->signalPath.rampFrame, machine->signalPath.outputSpectrum,
                               machine->signalPath.outputFrame, machine->signalPath.transformScratch.values}) {
        // An address ending in hex 20 or 40 passes and one ending in 10 fails. A plan shared
        // between arrays relies on them all having the same alignment.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(array) % 32, 0u);
    }
}

// Counts are limited to 0 through 16. The first case, 3, must turn the 440 Hz of all sixteen
// voices into 0, those beyond the new count included, while note 57 and amplitude 0.5 remain.
TEST(MachineBoundary, SetTrackCountClampsAndSilencesEveryVoiceButKeepsNotes) {
    auto machine = MakeMachine();
    for (int v = 0; v < 16; ++v) {
        VoiceParams& voices = SignalPathTestAccess::VoicesOf(machine->signalPath);
        voices.voiceFrequency[v] = 440.0f;
        voices.voiceNote[v] = 57;
        voices.voiceAmplitude[v] = 0.5f;
    }
    // Includes both limits, their nearest neighbours outside and the extremes of int: 17 is stored
    // as 16, -1 as 0.
    const struct { int32_t asked, stored; } cases[] = {
        {3, 3}, {0, 0}, {16, 16}, {17, 16}, {1000, 16}, {-1, 0}, {INT_MIN, 0}, {INT_MAX, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        machine->SetTrackCount(c.asked);
        EXPECT_EQ(machine->signalPath.TrackCount(), c.stored);
        for (int v = 0; v < 16; ++v) {
            EXPECT_EQ(machine->signalPath.Voices().voiceFrequency[v], 0.0f);
            EXPECT_EQ(machine->signalPath.Voices().voiceNote[v], 57);
            EXPECT_EQ(machine->signalPath.Voices().voiceAmplitude[v], 0.5f);
        }
    }
}

}  // namespace
}  // namespace zk
