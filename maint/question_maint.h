// Question maintenance: list a category's questions page by page, or edit one
// question and its answer in a two-field form.
#pragma once
#include <string_view>

namespace maint {

enum class CategoryPurpose { listing, editing };

void question_maintenance();
void pick_category(CategoryPurpose purpose);
void list_questions(int category);  // 1..5
void edit_question(int category);

inline constexpr int questions_per_page = 11;
inline constexpr std::string_view category_menu_texts[5] = {
    "1 - T.V./Movies", "2 - Sports     ", "3 - Geography  ", "4 - History    ", "5 - Music      "};
inline constexpr std::string_view edit_titles[5] = {
    " Edit T.V./Movies Questions ", " Edit Sports Questions ", " Edit Geography Questions ",
    " Edit History Questions ", " Edit Music Questions "};

}  // namespace maint
