// Taking the four-channel controller's requests out of link messages and putting its replies back.
#pragma once

#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "daemon/TetrelDeviceController.h"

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
inline OrvaneDriverPlugInMessageResponse* tetrelResponse(const OrvaneDriverPlugInMessage* request,
                                                         const TetrelReply& reply) {
    if (!reply.answered) return nullptr;
    return new OrvaneDriverPlugInMessageResponse(int(reply.status), request, int(reply.data.size()),
                                                 reply.data.empty() ? nullptr : reply.data.data());
}
