// The processor wrapper: the unit the panel shows a surface (an input channel, an output, the
// monitor, the soft keys, a mixer strip), which owns controls, and the four trampolines through
// which the library's callbacks reach its virtual operations.
#pragma once

#include "surface/TdCommon.h"
#include "surface/TdControl.h"
#include "surface/TdPrimitiveControl.h"

#include <vector>

namespace NTandel {

class TdNode;
class TdSurfaceBrowser;
class TdProcessorBrowser;

// Built and destroyed on the main thread; the callback operations run on the library's thread,
// concurrently with it, and must not wait for the main thread (post to it). A derived class calls
// DetachCallbacks() first in its destructor, so no callback runs while its parts go.
class TdProcessor : public TdCommon {
public:
    TdProcessor();
    ~TdProcessor() override;

    virtual void OnConfirmValueCallback(unsigned, unsigned, unsigned, unsigned, TdPrimitiveControl*,
                                        unsigned short& /*value*/) {}
    virtual void OnPrimitiveCallback(tEVT, unsigned, unsigned, unsigned, unsigned, TdPrimitiveControl*,
                                     unsigned short, void*) {}
    virtual void OnControlCallback(tEVT, unsigned, unsigned, unsigned, TdControl*, void*) {}
    virtual void OnProcessorCallback(tEVT, unsigned, void*) {}

    // No callback reaches this processor once this returns (one running is waited for, unless this
    // is called from it). Idempotent.
    void DetachCallbacks();

    tERR RegisterOnConfirmValueCallback(TdConfirmValueCallbackFn fn);
    tERR RegisterOnPrimitiveCallback(TdPrimitiveCallbackFn fn);
    tERR RegisterOnControlCallback(TdControlCallbackFn fn);
    tERR RegisterOnProcessorCallback(TdProcessorCallbackFn fn);
    tERR TdProcessorCommand(unsigned command, unsigned a, unsigned b, unsigned& result, void* data1, void* data2);
    tERR Thaw();
    tERR Refresh();
    tERR Freeze();
    tERR GetSurfaceIsVisible(bool& visible);
    tERR AssignTo(const TdSurfaceBrowser& surface);
    tERR AssignTo(const tTdString& name);
    tERR GetParent(TdNode** parent);
    tERR GetParent(TdProcessor** parent);
    tERR AddProcessor(TdProcessor& processor);
    tERR AddControl(TdControl& control);
    tERR RemoveControl(TdControl& control);
    tERR GetTdProcessorBrowser(TdProcessorBrowser** browser);
    tERR SetUserVisibleName(const tTdString& name);
    tERR SetSimpleFriendlyName(const tTdString& name);
    tERR SetPersistenceID(const tTdString& id);
    tERR SetLabel(const tTdString& text4, const tTdString& text8, const tTdString& textLong);
    tERR GetContainedProcessors(std::vector<TdProcessor*>& out);
    tERR GetContainedControls(std::vector<TdControl*>& out);
    tERR GetAssignedTo(std::vector<TdSurfaceBrowser>& out);  // not provided: 49
};

// The trampolines the constructor registers; each does nothing for a null client or one that is
// detached. Records are decoded with layout version 2 and live for the call only.
void clientProcessorCallOnConfirmValueCallback(void* client, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                               void* primitive, uint16_t* value);
void clientProcessorCallOnPrimitiveCallback(void* client, int32_t event, uint32_t a, uint32_t b, uint32_t c,
                                            uint32_t d, void* clientPrimitive, void* libraryPrimitive, int32_t kind,
                                            uint32_t valueIndex, void* record);
void clientProcessorCallOnControlCallback(void* client, int32_t event, uint32_t a, uint32_t b, uint32_t c,
                                          void* control, void* record);
void clientProcessorCallOnProcessorCallback(void* client, int32_t event, uint32_t a, void* record);

}  // namespace NTandel
