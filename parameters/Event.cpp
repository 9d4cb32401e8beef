#include "parameters/Event.h"

#include "parameters/DataParameter.h"

#include <cstring>

namespace marovel
{
    Event::Event (Parameter* p, double v, const ParameterObserver* s) noexcept
        : parameter (p)
        , value (v)
        , sender (s)
    {
    }

    Event::~Event() = default;

    void Event::apply()
    {
        parameter->setValue (value);
    }

    void ScaledEvent::apply()
    {
        parameter->setNormalizedValue (value);
    }

    DataEvent::DataEvent (DataParameter* p, const void* bytes, size_t byteCount, const ParameterObserver* s)
        : Event (p, 0.0, s)
        , dataParameter (p)
        , size (byteCount)
    {
        if (bytes != nullptr && byteCount > 0)
        {
            data.reset (new unsigned char[byteCount]);
            std::memcpy (data.get(), bytes, byteCount);
        }
    }

    DataEvent::~DataEvent() = default;

    void DataEvent::apply()
    {
        dataParameter->setData (data.get(), size);
    }
}
