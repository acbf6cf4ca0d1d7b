/*
 * Reads the attributes of one "Stream" element, each handed out as a duplicated C string.
 */
#include <arvolt/setupbook/ErrorHandling.h>
#include <arvolt/setupbook/setupbook.h>
#include <arvolt/vaultbook/AvcPersistenceStream.h>

int AvcPersistenceStream::getName(char** name) const
{
    duplicateString(attributeValue("Name"), name);
    return AVC_SUCCESS;
}

int AvcPersistenceStream::getSource(char** source) const
{
    duplicateString(attributeValue("Source"), source);
    return AVC_SUCCESS;
}

int AvcPersistenceStream::getObserve(char** observe) const
{
    duplicateString(attributeValue("Observe"), observe);
    return AVC_SUCCESS;
}

int AvcPersistenceStream::getStorage(char** storage) const
{
    // The empty default lets a stream without this attribute succeed; a missing "Observe", read
    // without a default, is an error.
    duplicateString(attributeValue("Storage", ""), storage);
    return AVC_SUCCESS;
}
