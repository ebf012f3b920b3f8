// CGrowArray: contiguous storage that doubles from 16 elements.
#include <windows.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "grow_array.h"

namespace
{

// The largest storage in bytes: what a 32-bit size holds, so that the array
// behaves the same on 32-bit and 64-bit builds.
const size_t MaxStorageBytes = SIZE_MAX < 0xFFFFFFFFu ? SIZE_MAX : 0xFFFFFFFFu;

} // namespace

CGrowArray::CGrowArray(GrowArrayKind kind, INT size)
    : elementKind(kind),
      items(NULL),
      elementSize(kind == GrowArrayPointers ? static_cast<INT>(sizeof(void*)) : size),
      count(0),
      capacity(0)
{
}

CGrowArray::~CGrowArray()
{
    free(items);
}

HRESULT CGrowArray::Append(const void* element)
{
    if (elementSize <= 0)
        return E_FAIL;
    const size_t slotBytes = static_cast<size_t>(elementSize);
    if (items == NULL || count + 1 > capacity)
    {
        const size_t newCapacity = capacity == 0 ? 16 : static_cast<size_t>(capacity) * 2;
        // The byte size in size_t with an overflow check: a product that
        // wrapped would give storage smaller than what is written into it.
        if (newCapacity > MaxStorageBytes / slotBytes)
            return E_OUTOFMEMORY;
        BYTE* grown = static_cast<BYTE*>(malloc(newCapacity * slotBytes));
        if (grown == NULL)
            return E_OUTOFMEMORY;
        if (items != NULL)
            memcpy(grown, items, count * slotBytes);
        free(items);
        items = grown;
        capacity = static_cast<UINT>(newCapacity);
    }
    BYTE* slot = items + count * slotBytes;
    if (elementKind == GrowArrayPointers)
        memcpy(slot, &element, sizeof element);
    else
        memcpy(slot, element, slotBytes);
    ++count;
    return S_OK;
}

void CGrowArray::RemoveAt(UINT index)
{
    --count;
    const size_t slotBytes = static_cast<size_t>(elementSize);
    memmove(items + index * slotBytes, items + (static_cast<size_t>(index) + 1) * slotBytes,
            (count - index) * slotBytes);
}

void* CGrowArray::At(UINT index) const
{
    BYTE* slot = items + static_cast<size_t>(index) * static_cast<size_t>(elementSize);
    if (elementKind == GrowArrayPointers)
    {
        void* pointer;
        memcpy(&pointer, slot, sizeof pointer);
        return pointer;
    }
    return slot;
}

bool CGrowArray::Holds(const void* element) const
{
    for (UINT i = 0; i < count; ++i)
    {
        if (elementKind == GrowArrayPointers ? At(i) == element
                                             : memcmp(At(i), element, static_cast<size_t>(elementSize)) == 0)
            return true;
    }
    return false;
}
