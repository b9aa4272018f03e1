// The owner of a client connection to the daemon: told of property changes and of a dead socket.
#pragma once

class OrvaneDriverPlugInPropertyChangeMessage;

class BrevantLinkPlugIn {
public:
    virtual ~BrevantLinkPlugIn() = default;
    // On the connection's property-change thread, one message at a time, in arrival order. The
    // message stays the connection's.
    virtual void TriggerPropertyListener(OrvaneDriverPlugInPropertyChangeMessage* message) = 0;
    // On the connection's shutdown thread once its socket failed. Must tolerate a connection that
    // is already gone, and must not destroy the connection on this thread (its destructor joins
    // this thread): hand it to another thread or keep it until the next request.
    virtual void ShutDownConnection() = 0;
};
