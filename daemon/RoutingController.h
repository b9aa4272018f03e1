// What a stream node needs of the object that keeps a device's hardware routing.
#pragma once

#include <cstdint>

class NonCAStreamObject;

class RoutingController {
public:
    virtual ~RoutingController() = default;
    virtual void GetRouteSource(uint32_t streamID, uint32_t destinationChannel, uint32_t* sourceID,
                                int32_t* sourceChannel, uint32_t flags) = 0;
    virtual void ResetRouting(bool input, NonCAStreamObject* stream) = 0;
    virtual void SetRouteSource(uint32_t streamID, uint32_t destinationChannel, uint32_t sourceID,
                                uint32_t sourceChannel) = 0;
    virtual void AddStream(NonCAStreamObject* stream) = 0;
};
