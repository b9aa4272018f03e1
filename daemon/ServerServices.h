// What the units' controllers, the object tree and the client links need of the server: handed
// to each at construction, so that none reaches for the server itself and the server is the only
// one that knows them all.
#pragma once

#include <mutex>
#include <vector>

#include "platform/cf/CF.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"

class DaemonDeviceController;
class DeviceController;
class OrvaneDrivePlugInRegistrationMessage;
class OrvaneDriverPlugInMessageGetProperty;
class OrvaneDriverPlugInMessageSetProperty;
class ServerBiDirConnection;
struct storeRequestDescription;

class ServerServices {
public:
    ServerServices() = default;
    ServerServices(const ServerServices&) = delete;
    ServerServices& operator=(const ServerServices&) = delete;

    // The daemon's process ID: the originator of the changes the daemon itself raises.
    [[nodiscard]] virtual int DaemonProcessID() = 0;

    // The server's own properties (auto-launch, pop-up, the list of units...) asked through a
    // unit: 'who' (or a null or 'who' answer) for a selector that is not the server's.
    virtual UInt32 SetServerProperty(OrvaneDriverPlugInMessageSetProperty* msg, DeviceController* from) = 0;
    virtual OwnedResponse GetServerProperty(OrvaneDriverPlugInMessageGetProperty* msg) = 0;
    virtual OwnedResponse GetServerPropertyInfo(OrvaneDriverPlugInMessageGetProperty* msg) = 0;
    // Tells the server's own clients (the "daemon" links) of a change.
    virtual void NotifyServerClients(int originatorPID, UInt32 selector, UInt32 channel, UInt8 isInput,
                                     bool force) = 0;

    // Writes the settings file (every unit's settings); true when it was written.
    [[nodiscard]] virtual bool StoreSettingsFile(storeRequestDescription* request) = 0;
    // Holds every store of the settings files (and every change of the units) off while it lives.
    [[nodiscard]] virtual std::unique_lock<std::recursive_mutex> HoldStores() = 0;
    // The units' controllers in ID order.
    virtual std::vector<DeviceController*> ControllersInIDOrder() = 0;
    virtual const char* AudioSystemName() = 0;
    // The constants file as a dictionary (caller releases), or null when there is none.
    virtual CFDictionaryRef CreateDictionaryFromConstantsFile() = 0;
    // Shows an alert through the platform's presenter (which never blocks the daemon).
    [[nodiscard]] virtual SInt32 DisplayAlert(double timeout, CFOptionFlags flags, CFStringRef icon, CFStringRef sound,
                                              CFStringRef localization, CFStringRef header, CFStringRef message,
                                              CFStringRef defaultButton, CFStringRef alternateButton,
                                              CFStringRef otherButton, CFOptionFlags* response, bool unused) = 0;

    // A client's registration, on its link's receive thread: links it to the unit (or the
    // server) it names and answers it.
    virtual void driverPlugInRegistration(OrvaneDrivePlugInRegistrationMessage* msg,
                                          ServerBiDirConnection* connection) = 0;
    // The link has closed: unlinks it from its owner and joins its workers; false when it must be
    // kept rather than destroyed (see the server's own).
    [[nodiscard]] virtual bool Disconnected(ServerBiDirConnection* connection, DaemonDeviceController* owner) = 0;

protected:
    ~ServerServices() = default;
};
