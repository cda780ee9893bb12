// One owned reference of a reference-counted interface (IStorage.h): the holder adopts the
// reference a factory or an Open/Create call hands out and gives it back with Release() when it goes.
//
// The holder is move-only, so a reference is given back exactly once: a copy would release it twice.
//
//     AComPtr<IStorage> root;
//     if (FAILED(StgOpenStorage(path, nullptr, mode, nullptr, 0, root.put())))
//         return;
//     root->Stat(&stat, STATFLAG_NONAME);
//
// detach() hands the reference on to a caller that releases it itself; reset() gives it back now.
#pragma once

#include <utility>

template <class T> class AComPtr
{
  public:
    AComPtr() noexcept = default;
    // Adopts one reference (the holder does not add one of its own).
    explicit AComPtr(T* adopted) noexcept : m_p(adopted) {}
    ~AComPtr() { reset(); }

    AComPtr(const AComPtr&) = delete;
    AComPtr& operator=(const AComPtr&) = delete;
    AComPtr(AComPtr&& other) noexcept : m_p(other.detach()) {}
    AComPtr& operator=(AComPtr&& other) noexcept
    {
        if (this != &other)
            reset(other.detach());
        return *this;
    }

    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    // Hands the reference to the caller, who releases it; the holder is empty afterwards.
    [[nodiscard]] T* detach() noexcept { return std::exchange(m_p, nullptr); }

    // Gives the held reference back (if any) and adopts another one (or none).
    void reset(T* adopted = nullptr) noexcept
    {
        if (T* old = std::exchange(m_p, adopted))
            old->Release();
    }

    // For an out-parameter that receives a new reference: gives the held one back first.
    T** put() noexcept
    {
        reset();
        return &m_p;
    }

  private:
    T* m_p = nullptr;
};
