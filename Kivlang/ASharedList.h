#pragma once
// ASharedList<T>: a small ordered list that the objects of a class hold alike, kept once per
// distinct content for the whole process and read through a pointer: the classes and settings of
// the rules that a class's constructor declares about its objects (AObjectSpecs), which every
// object of the class would otherwise hold in lists of its own. A change makes a changed copy and
// takes the list of that content instead; lists once made stay until the process ends (a model's
// classes make a few dozen). T needs operator< (the lists are found by content).

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

template <typename T> class ASharedList {
public:
    ASharedList() : m_items(Empty()) {}

    const std::vector<T>& Get() const { return *m_items; }
    std::size_t size() const { return m_items->size(); }
    const T& operator[](std::size_t index) const { return (*m_items)[index]; }
    const T& at(std::size_t index) const { return m_items->at(index); }

    // Changes the list: `edit` changes a copy of the items, and the list then holds that content.
    template <typename Edit> void Change(Edit edit) {
        std::vector<T> items = *m_items;
        edit(items);
        m_items = &Find(std::move(items));
    }

private:
    struct Less {
        bool operator()(const std::vector<T>& a, const std::vector<T>& b) const {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), Compare{});
        }
        // std::less orders pointers of unrelated objects too.
        struct Compare {
            bool operator()(const T& a, const T& b) const { return std::less<T>{}(a, b); }
        };
    };
    struct Store {
        std::mutex mutex;
        std::set<std::vector<T>, Less> lists;
    };
    // The empty list, looked up once: every list starts from it.
    static const std::vector<T>* Empty() {
        static const std::vector<T>* const empty = &Find(std::vector<T>{});
        return empty;
    }
    // The list of `items`' content, made on its first request; set nodes do not move.
    static const std::vector<T>& Find(std::vector<T> items) {
        // Left to the end of the process: objects destroyed by other static destructors may still
        // read their lists.
        static Store* const store = new Store;
        const std::lock_guard<std::mutex> lock(store->mutex);
        return *store->lists.insert(std::move(items)).first;
    }

    const std::vector<T>* m_items;
};
