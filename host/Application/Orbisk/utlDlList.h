// The host's doubly linked list. Its elements derive from DlLink, and it owns none of them.
#pragma once

namespace utl {

template <class T>
struct DlLink {
    T* m_Next = nullptr;
    T* m_Prev = nullptr;
};

template <class T>
struct DlList {
    T* m_First = nullptr;
    T* m_Last = nullptr;
};

}  // namespace utl
