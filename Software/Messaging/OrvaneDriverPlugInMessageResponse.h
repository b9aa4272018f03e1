// The answer to a request (identifiers 2, 4, 6, 8): a status, the request sender's process id and the answer's data.
#pragma once

#include <memory>

#include "Software/Messaging/OrvaneDriverPlugInMessage.h"
#include "Software/Messaging/OwnedBytes.h"

class OrvaneDriverPlugInMessageResponse : public OrvaneDriverPlugInMessage {
public:
    static constexpr unsigned int kBodySize = 12;

    OrvaneDriverPlugInMessageResponse();
    // Identifier = request's + 1 (for 1, 3, 5, 7), unique id and sender process of the request;
    // copies size bytes of data when size > 0 and data is given.
    OrvaneDriverPlugInMessageResponse(int status, const OrvaneDriverPlugInMessage* request, int size, const void* data);
    ~OrvaneDriverPlugInMessageResponse() override;

    unsigned int GetPackedSize() override;
    void ByteSwap() override;
    unsigned int PayLoadSize() const override { return m_DataSize; }

    unsigned int GetStatus() const { return m_Status; }
    unsigned int GetRequestSenderPID() const { return m_RequestSenderPID; }
    unsigned int GetDataSize() const { return m_DataSize; }
    // The data (followed by a guard NUL), or null when there is none.
    const void* GetData() const { return m_Data.get(); }

protected:
    unsigned int OwnClassCode() const override { return kClassResponse; }
    uint64_t TotalPackedSize64() const override;
    [[nodiscard]] bool PackFields(PayloadWriter& w) const override;
    [[nodiscard]] bool UnpackFields(PayloadReader& r) override;

private:
    unsigned int m_Status = 0;
    unsigned int m_RequestSenderPID = 0;
    unsigned int m_DataSize = 0;
    OwnedBytes m_Data;
};

// A response and its owner, as the daemon's property handlers return one.
using OwnedResponse = std::unique_ptr<OrvaneDriverPlugInMessageResponse>;
