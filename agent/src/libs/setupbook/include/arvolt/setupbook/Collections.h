#pragma once

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/Exception.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

template <typename T> int deleteAvcObject(T* object)
{
    delete object;
    return 0;
}

// Deletes every item up to the terminating NULL unless shallow, then frees the array.
template <typename T> int freeCollection(T** collection, bool shallow)
{
    if (collection == nullptr)
        return 0;
    if (!shallow) {
        for (T** item = collection; *item != nullptr; ++item)
            delete *item;
    }
    std::free(collection);
    return 0;
}

// One new T for each child element of parent named exactly name, in document order.
template <typename T> std::vector<T*> collectElements(Poco::XML::Element* parent, std::string const& name)
{
    std::vector<T*> items;
    if (parent == nullptr)
        return items;
    Poco::AutoPtr<Poco::XML::NodeList> children = parent->childNodes();
    if (children.isNull())
        throw Poco::NullPointerException("child list of " + parent->nodeName());
    try {
        for (unsigned long i = 0; i < children->length(); ++i) {
            Poco::XML::Node* node = children->item(i);
            if (node->nodeType() == Poco::XML::Node::ELEMENT_NODE && node->nodeName() == name)
                items.push_back(new T(static_cast<Poco::XML::Element*>(node)));
        }
    } catch (...) {
        for (T* item : items)
            delete item;
        throw;
    }
    return items;
}

// Moves the items into a calloc array with a terminating NULL; on failure the items are deleted.
template <typename T, typename Item> void toNullTerminatedArray(std::vector<Item*> const& items, T*** out)
{
    auto** array = static_cast<T**>(std::calloc(items.size() + 1, sizeof(T*)));
    if (array == nullptr) {
        for (Item* item : items)
            delete item;
        throw std::bad_alloc();
    }
    for (std::size_t i = 0; i < items.size(); ++i)
        array[i] = items[i];
    *out = array;
}
