// The built VST3 binary loaded and unloaded in a loop, each time with its editor open while its
// release check is downloading: the module's own check (the product's site address) goes through
// a proxy on 127.0.0.1 (the curl proxy variables), which holds the connection open and never
// answers, so each unload happens with the download in progress and must end it within the grace
// period without crashing. The framework's own hosting keeps modules loaded for the whole process,
// so this test loads the binary itself, the way a host does: open, enter, factory, component and
// controller, view; then everything released in reverse and the library closed.

#include "update/LoopbackServer.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

#ifndef BRIMVALE_VST3_BINARY
 #error "BRIMVALE_VST3_BINARY must name the built VST3 binary"
#endif

using namespace Steinberg;

namespace
{

template <class Interface>
Interface* query (FUnknown* object)
{
    void* out = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &out) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (out);
}

/** One load of the module with its editor open; returns how long the unload took (ms). */
double loadOpenEditorAndUnload (updatetest::LoopbackServer& proxy, int& requestsSeen)
{
    void* library = dlopen (BRIMVALE_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE (library, nullptr) << dlerror();
    if (library == nullptr)
        return -1.0;

    using EntryFn = bool (*) (void*);
    using ExitFn = bool (*)();
    using FactoryFn = IPluginFactory* (*)();
    auto entry = reinterpret_cast<EntryFn> (dlsym (library, "ModuleEntry"));
    auto exit = reinterpret_cast<ExitFn> (dlsym (library, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn> (dlsym (library, "GetPluginFactory"));
    EXPECT_TRUE (entry != nullptr && exit != nullptr && getFactory != nullptr);
    EXPECT_TRUE (entry (library));

    IPluginFactory* factory = getFactory();
    EXPECT_NE (factory, nullptr);

    Vst::IComponent* component = nullptr;
    for (int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
    {
        PClassInfo info;
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, "Audio Module Class") == 0)
            factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
    }
    EXPECT_NE (component, nullptr);
    EXPECT_EQ (component->initialize (nullptr), kResultOk);

    TUID controllerId;
    Vst::IEditController* controller = nullptr;
    EXPECT_EQ (component->getControllerClassId (controllerId), kResultOk);
    factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller));
    EXPECT_NE (controller, nullptr);
    EXPECT_EQ (controller->initialize (nullptr), kResultOk);

    auto* componentPoint = query<Vst::IConnectionPoint> (component);
    auto* controllerPoint = query<Vst::IConnectionPoint> (controller);
    EXPECT_TRUE (componentPoint != nullptr && controllerPoint != nullptr);
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    // The editor: its update layer runs the module's check, which starts the download.
    const int before = proxy.count();
    IPlugView* view = controller->createView (Vst::ViewType::kEditor);
    EXPECT_NE (view, nullptr);
    for (int wait = 0; wait < 3000 && proxy.count() == before; ++wait)
        juce::Thread::sleep (1);
    requestsSeen += proxy.count() - before;

    const auto t0 = std::chrono::steady_clock::now();
    if (view != nullptr)
        view->release();
    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    componentPoint->release();
    controllerPoint->release();
    controller->terminate();
    controller->release();
    component->terminate();
    component->release();
    factory->release();
    exit();
    dlclose (library);
    const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();

    EXPECT_EQ (dlopen (BRIMVALE_VST3_BINARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module was unloaded";
    return ms;
}

} // namespace

TEST (Vst3Unload, UnloadingWhileTheReleaseCheckDownloadsStopsIt)
{
    updatetest::LoopbackServer proxy ([] (const std::string&) {
        updatetest::Response r;
        r.holdUntilStop = true;
        return r;
    });
    ASSERT_TRUE (proxy.isRunning());
    const auto proxyAddress = proxy.site();
    for (const char* name : { "https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY" })
        ::setenv (name, proxyAddress.toRawUTF8(), 1);

    const auto attempts = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Halvorn Studio").getChildFile ("rs.dat");
    ASSERT_TRUE (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName().contains ("brimvale-test-home"))
        << "runs only in the private test home";

    int requests = 0;
    double slowest = 0.0;
    constexpr int rounds = 6;
    for (int i = 0; i < rounds; ++i)
    {
        attempts.deleteFile(); // each load's check would otherwise wait for tomorrow
        slowest = std::max (slowest, loadOpenEditorAndUnload (proxy, requests));
        if (HasFailure())
            break;
    }
    std::printf ("%d loads, %d held downloads, slowest unload %.0f ms\n", rounds, requests, slowest);
    EXPECT_EQ (requests, rounds) << "every load's check reached the (holding) proxy";
    EXPECT_EQ (proxy.requests().front(), "CONNECT www.halvorn.invalid:443 HTTP/1.1");
    EXPECT_LT (slowest, 5000.0) << "inside the 12-s grace period";

    for (const char* name : { "https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY" })
        ::setenv (name, "http://127.0.0.1:9", 1);
}
