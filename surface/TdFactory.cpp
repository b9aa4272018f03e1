// TdFactory.h.
#include "surface/TdFactory.h"

#include "surface/TdBrowser.h"
#include "surface/TdGroup.h"
#include "surface/TdPrimitiveControl.h"

namespace NTandel {

// Wraps library handles in newly allocated client objects and tells the library, through the
// class's SetClientWrapper, which object now mirrors the handle. Primitives and browsers choose
// their class from a kind value in a switch, while the knob map, group and relationship manager
// functions share one template that learns the class from the type of out. Nothing here looks for
// an existing wrapper, so a call should follow only after the library has reported none for that
// handle. The raw forms leave the new object to the caller, and the shared forms put it in a
// TdSharedPtr.
tERR CreatePrimitiveWrapper(tPRM kind, void* handle, TdPrimitiveControl*& out) {
    switch (kind) {
        case kPrmAutomationStatus: out = new TdPrimitiveAutomationStatus(handle); break;
        case kPrmBitmapDisplay: out = new TdPrimitiveBitmapDisplay(handle); break;
        case kPrmGraph: out = new TdPrimitiveGraph(handle); break;
        case kPrmJoystick: out = new TdPrimitiveJoystick(handle); break;
        case kPrmKnob: out = new TdPrimitiveKnob(handle); break;
        case kPrmLed: out = new TdPrimitiveLed(handle); break;
        case kPrmMeter: out = new TdPrimitiveMeter(handle); break;
        case kPrmSlider: out = new TdPrimitiveSlider(handle); break;
        case kPrmSwitch: out = new TdPrimitiveSwitch(handle); break;
        case kPrmTextDisplay: out = new TdPrimitiveTextDisplay(handle); break;
        case kPrmTrackball: out = new TdPrimitiveTrackball(handle); break;
        case kPrmWheel: out = new TdPrimitiveWheel(handle); break;
        default:
            out = nullptr;
            TdPrimitiveControl::SetClientWrapper(handle, nullptr);
            return kTdNoWrapperClass;
    }
    // out is already a TdPrimitiveControl* here, so the registered void* must be cast back to that
    // base type, not to the concrete class.
    TdPrimitiveControl::SetClientWrapper(handle, static_cast<void*>(out));
    return kTdOK;
}

// A kind outside the switch leaves b null, and that null is both registered for the handle and
// returned.
TdBrowser* BuildBrowserWrapper(tBROWSTYPE kind, void* handle) {
    TdBrowser* b = nullptr;
    switch (kind) {
        case kBrowser: b = new TdBrowser(handle); break;
        case kBrowserControl: b = new TdControlBrowser(handle); break;
        case kBrowserControlDualJoystick: b = new TdControlDualJoystickBrowser(handle); break;
        case kBrowserControlKnobCellArray: b = new TdControlKnobCellArrayBrowser(handle); break;
        case kBrowserControlMultiMeter: b = new TdControlMultiMeterBrowser(handle); break;
        case kBrowserControlSwitch: b = new TdControlSwitchBrowser(handle); break;
        case kBrowserNode: b = new TdNodeBrowser(handle); break;
        case kBrowserPrimitiveControl: b = new TdPrimitiveControlBrowser(handle); break;
        case kBrowserProcessor: b = new TdProcessorBrowser(handle); break;
        case kBrowserSurface: b = new TdSurfaceBrowser(handle); break;
        default: break;
    }
    TdBrowser::SetClientWrapper(handle, static_cast<void*>(b));
    return b;
}

// The status comes only from whether a wrapper was built: kBrowserNode gives a TdNodeBrowser and
// kTdOK, an unlisted kind gives null and kTdNoWrapperClass.
tERR CreateBrowserWrapper(tBROWSTYPE kind, void* handle, void*& out) {
    TdBrowser* b = BuildBrowserWrapper(kind, handle);
    out = static_cast<void*>(b);
    return b ? kTdOK : kTdNoWrapperClass;
}

namespace {
// X is deduced from the pointer type of out, which selects both the constructor and the
// SetClientWrapper that matches it.
template <class X>
tERR buildRaw(void* handle, X*& out) {
    out = new X(handle);
    X::SetClientWrapper(handle, static_cast<void*>(out));
    return kTdOK;
}
template <class X>
tERR buildShared(void* handle, TdSharedPtr<X>& out) {
    // The typed local lets buildRaw deduce the same X before the shared pointer takes the object.
    X* raw = nullptr;
    buildRaw(handle, raw);
    out.set(raw);
    return kTdOK;
}
}  // namespace

tERR CreateClientWrapper(void* handle, TdKnobMapSet*& out) { return buildRaw(handle, out); }
tERR CreateClientWrapper(void* handle, TdSharedPtr<TdKnobMapSet>& out) { return buildShared(handle, out); }
tERR CreateClientWrapper(void* handle, TdKnobMap*& out) { return buildRaw(handle, out); }
tERR CreateClientWrapper(void* handle, TdSharedPtr<TdKnobMap>& out) { return buildShared(handle, out); }
tERR CreateClientWrapper(void* handle, TdKnobMapEntry*& out) { return buildRaw(handle, out); }
tERR CreateClientWrapper(void* handle, TdSharedPtr<TdKnobMapEntry>& out) { return buildShared(handle, out); }
tERR CreateGroupWrapper(void* handle, TdGroup*& out) { return buildRaw(handle, out); }
tERR CreateGroupWrapper(void* handle, TdSharedPtr<TdGroup>& out) { return buildShared(handle, out); }

tERR CreateRelationshipManagerWrapper(void* handle, void*& out) {
    // The template needs a typed pointer to deduce the class, which the void*& parameter cannot
    // give, so the result is converted afterwards.
    TdRelationshipManager* raw = nullptr;
    buildRaw(handle, raw);
    out = static_cast<void*>(raw);
    return kTdOK;
}

}  // namespace NTandel
