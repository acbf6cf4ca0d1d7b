#pragma once

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace arvolt {

// An ordered list of method parameters that it does not own: the stream types a method declares,
// or the streams of one call. An element is null only when added with addDetached(), a view whose
// stream no longer exists; callers check for it.
template <class T> class ParamViewCollection
{
public:
    using const_iterator = typename std::vector<T*>::const_iterator;

    ParamViewCollection() = default;

    // Throws std::logic_error for null.
    void add(T* view)
    {
        if (view == nullptr) {
            throw std::logic_error("view object to add is null.");
        }
        views_.push_back(view);
    }

    void add(T& view) { views_.push_back(&view); }

    void addDetached() { views_.push_back(nullptr); }

    std::size_t size() const { return views_.size(); }
    bool empty() const { return views_.empty(); }

    T* operator[](std::size_t index) const { return views_[index]; } // unchecked

    T* at(std::size_t index) const { return views_.at(index); } // std::out_of_range

    const_iterator begin() const { return views_.begin(); }
    const_iterator end() const { return views_.end(); }

    // Appends the elements of the other collection, detached ones included.
    template <class U> void append(ParamViewCollection<U> const& other)
    {
        views_.insert(views_.end(), other.begin(), other.end());
    }

private:
    std::vector<T*> views_;
};

} // namespace arvolt
