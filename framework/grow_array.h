// CGrowArray: the framework's small growable array of fixed-size values,
// which it copies in, or of pointers, which it stores unchanged.
#pragma once

#include <windows.h>

enum GrowArrayKind : INT
{
    GrowArrayValues = 0,   // elements of elementSize bytes, compared byte by byte
    GrowArrayPointers = 1, // elements are pointers, compared as pointers
};

class CGrowArray
{
public:
    // For GrowArrayPointers the element size is the size of a pointer,
    // whatever is passed. Nothing is allocated until the first Append.
    CGrowArray(GrowArrayKind elementKind, INT elementSize);
    ~CGrowArray();
    CGrowArray(const CGrowArray&) = delete;
    CGrowArray& operator=(const CGrowArray&) = delete;

    // Adds one element at the end, doubling the storage from 16 elements when
    // it is full. E_FAIL for an element size of 0 or less; E_OUTOFMEMORY,
    // with the array unchanged, when no larger storage is obtained or its
    // byte size would not fit in 32 bits.
    HRESULT Append(const void* element);
    // Removes the element at index (below count), closing the gap; the
    // storage is not shrunk.
    void RemoveAt(UINT index);
    // The element's address in the storage (values) or the stored pointer.
    // Index below count. An address stays valid until an Append that grows.
    void* At(UINT index) const;
    // True when an element in use equals element (its bytes, or the pointer).
    bool Holds(const void* element) const;

    GrowArrayKind elementKind;
    BYTE* items;
    INT elementSize;
    UINT count;
    UINT capacity;
};
