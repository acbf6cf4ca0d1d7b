/*
 * Exposes the key and data type of one stream type entry, translating the type's name in the
 * document into an AVC_TYPE code.
 */
#include <arvolt/setupbook/AvcStreamTypeField.h>
#include <arvolt/setupbook/ErrorHandling.h>
#include <arvolt/setupbook/Exceptions.h>
#include <arvolt/setupbook/setupbook.h>

#include <map>

int AvcStreamTypeField::getKey(char** key) const
{
    duplicateString(attributeValue("Key"), key);
    return AVC_SUCCESS;
}

int AvcStreamTypeField::getType(int* type) const
{
    // Built on the first call and shared by later ones. The lookup is exact and case-sensitive, so
    // "Int8" is accepted while "int8" is rejected as malformed.
    static std::map<std::string, int> const codes{
        {"Int8", AVC_TYPE_INT8},     {"Int16", AVC_TYPE_INT16},   {"Int32", AVC_TYPE_INT32},
        {"Int64", AVC_TYPE_INT64},   {"UInt8", AVC_TYPE_UINT8},   {"UInt16", AVC_TYPE_UINT16},
        {"UInt32", AVC_TYPE_UINT32}, {"UInt64", AVC_TYPE_UINT64}, {"Float", AVC_TYPE_FLOAT},
        {"Double", AVC_TYPE_DOUBLE}, {"Bool", AVC_TYPE_BOOL},     {"String", AVC_TYPE_STRING},
    };
    auto found = codes.find(attributeValue("Type"));
    if (found == codes.end())
        throw NodeMalformedException("`Type` attribute invalid");
    *type = found->second;
    return AVC_SUCCESS;
}
