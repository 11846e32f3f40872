// Fixed facts about the product shown on the sign-in page, the side bar and the About page.
export const PRODUCT_NAME = '鹊程 Trevanto'
export const VERSION = 'V1.0.0'
export const MAKER = '澄岭软件'
export const MAKER_PHONE = '0668-2260 8800'
