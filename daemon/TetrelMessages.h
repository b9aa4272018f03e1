// The four-channel controller's requests and replies: taken out of link messages, and put back.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "platform/cf/CF.h"

// A value blob and the request fields the controller reads, taken out of a set or get message.
struct TetrelRequest {
    UInt32 selector = 0;
    UInt32 element = 0;     // low 20 bits (set and get), or the whole word (info)
    UInt32 rawElement = 0;  // the element as it came
    bool isInput = false;
    int senderPID = 0;
    const UInt8* input = nullptr;  // mInput (set) or the qualifier (get)
    uint64_t inputSize = 0;
    bool isInfo = false;
};

// A reply built by the controller: none (the base classes decide), a status without data, or
// status 0 with data.
struct TetrelReply {
    bool answered = false;
    UInt32 status = 0;
    std::vector<UInt8> data;
    static TetrelReply None() { return {}; }
    static TetrelReply Status(UInt32 s) { return {true, s, {}}; }
    static TetrelReply Data(std::vector<UInt8> d) { return {true, 0, std::move(d)}; }
};

inline TetrelRequest tetrelRequestFromSet(const OrvaneDriverPlugInMessageSetProperty* msg) {
    TetrelRequest r;
    r.selector = msg->GetSelector();
    r.rawElement = msg->GetElement();
    r.element = r.rawElement & 0xFFFFF;
    r.isInput = msg->IsInput();
    r.senderPID = int(msg->GetSenderPID());
    r.input = static_cast<const UInt8*>(msg->GetBrevantDatamInput());
    r.inputSize = r.input ? msg->GetBrevantDatamInputSize() : 0;
    return r;
}

// `info`: a get-info request, whose element is taken whole.
inline TetrelRequest tetrelRequestFromGet(const OrvaneDriverPlugInMessageGetProperty* msg, bool info) {
    TetrelRequest r;
    r.selector = msg->GetSelector();
    r.rawElement = msg->GetElement();
    r.element = info ? r.rawElement : (r.rawElement & 0xFFFFF);
    r.isInput = msg->IsInput();
    r.senderPID = int(msg->GetSenderPID());
    r.input = static_cast<const UInt8*>(msg->GetQualifier());
    r.inputSize = r.input ? msg->GetQualifierSize() : 0;
    r.isInfo = info;
    return r;
}

// A new response for the request, or null when the reply is none.
inline OwnedResponse tetrelResponse(const OrvaneDriverPlugInMessage* request,
                                                         const TetrelReply& reply) {
    if (!reply.answered) return nullptr;
    return std::make_unique<OrvaneDriverPlugInMessageResponse>(int(reply.status), request, int(reply.data.size()),
                                                 reply.data.empty() ? nullptr : reply.data.data());
}
