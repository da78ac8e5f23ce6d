/*
 * Writes a JSON value through a JsonStream and returns the collected text.
 */
#include "JsonWriter.h"

#include "describe/JsonStream.h"

std::string JsonText(const nlohmann::ordered_json& value, int indent) {
    JsonStream stream(indent);
    stream.Value(value);
    return stream.Take();
}
