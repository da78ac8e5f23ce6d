#include "pe/HeaderFieldTable.h"

#include <algorithm>

#include "io/TextUtils.h"

const HeaderField* FieldOfBox(int box) {
    const auto found = std::find_if(kHeaderFields.begin(), kHeaderFields.end(),
                                    [box](const HeaderField& field) { return box != 0 && field.Box == box; });
    return found == kHeaderFields.end() ? nullptr : &*found;
}

std::string SetNameOf(const HeaderField& field) {
    std::string name(field.JsonKey);
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

const HeaderField* FieldBySetName(std::string_view name) {
    const std::string wanted = UpperCaseText(name);
    const auto found = std::find_if(kHeaderFields.begin(), kHeaderFields.end(), [&wanted](const HeaderField& field) {
        return UpperCaseText(field.JsonKey) == wanted;
    });
    return found == kHeaderFields.end() ? nullptr : &*found;
}
